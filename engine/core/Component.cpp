/*
 * Looks up a component's transform and name through its owning object.
 */
#include "engine/core/Component.h"

#include "engine/core/GameObject.h"

namespace engine {

Transform* Component::transform() const { return gameObject_ ? gameObject_->transform() : nullptr; }

const std::string& Component::name() const {
  // Static because the function returns a reference, even without an owner.
  static const std::string empty;
  return gameObject_ ? gameObject_->name() : empty;
}

}  // namespace engine
