#pragma once
// Form fields for WebRequest.Post, in the order added.
#include "engine/web/WebRequest.h"

namespace lua::engine {

struct WebForm {
  ::engine::web::WebFormFields fields;
};

}  // namespace lua::engine
