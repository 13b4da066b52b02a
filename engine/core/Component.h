#pragma once
#include "engine/core/Object.h"

#include <cstdint>
#include <string>
#include <unordered_map>

namespace engine {

class GameObject;
class Transform;

// The objects of a tree Instantiate copied, each with its copy: references
// that point into the original tree are moved onto the copies through it.
class CopyMap {
 public:
  void Add(const Object& original, Object& copy) { copies_[original.Id().Packed()] = &copy; }
  // The copy of the object with this id, or null when it lies outside the copied tree.
  Object* CopyOf(ObjectId original) const {
    auto it = copies_.find(original.Packed());
    return it == copies_.end() ? nullptr : it->second;
  }
  // Points h at the copy of its object; a reference outside the tree stays.
  template <class T>
  void Remap(Handle<T>& h) const {
    if (Object* c = CopyOf(h.Id()))
      if (T* t = dynamic_cast<T*>(c)) h = t;
  }

 private:
  std::unordered_map<std::int64_t, Object*> copies_;
};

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

  // Called on each copy Instantiate made, once the whole tree is copied and
  // before any of it wakes: moves references into the original tree onto
  // the copies (a slider's handle, a scroll view's content).
  virtual void RemapCopiedReferences(const CopyMap&) {}

 private:
  friend class GameObject;
  GameObject* gameObject_ = nullptr;
};

}  // namespace engine
