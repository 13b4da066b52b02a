#pragma once
#include "engine/core/Object.h"

#include <string>

namespace engine {

class GameObject;
class Transform;

// A part of a GameObject. Owned by its GameObject; reached through handles.
class Component : public Object {
 public:
  Component() = default;
  Component(const Component& other) : Object(other) {}  // the copy gets its owner when added
  ~Component() override = default;

  GameObject* gameObject() const { return gameObject_; }
  Transform* transform() const;
  const std::string& name() const;

  // The name scripts and templates know this type by ("Transform", "Camera").
  virtual const char* TypeName() const { return "Component"; }

 private:
  friend class GameObject;
  GameObject* gameObject_ = nullptr;
};

}  // namespace engine
