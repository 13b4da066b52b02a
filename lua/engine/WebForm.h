#pragma once
// Form fields for WebRequest.Post, in the order added.
#include "engine/web/WebRequest.h"

namespace lua::bindings {

struct WebForm {
  engine::WebFormFields fields;
};

}  // namespace lua::bindings
