#pragma once
// A list of engine objects filled in by a scene or template, read by the scripts.
#include "engine/core/Behaviour.h"

#include <vector>

namespace shell {

class AssetsList : public engine::Behaviour {
 public:
  const char* TypeName() const override { return "AssetsList"; }
  std::vector<engine::Handle<engine::Object>> Assets;
};

}  // namespace shell
