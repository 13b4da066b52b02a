#pragma once
// A named node of the scene: a Transform plus the components added to it.
#include "engine/core/Behaviour.h"
#include "engine/core/Transform.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace engine {

class Scene;
class World;

class GameObject : public Object {
 public:
  // A new active object at the root of the active scene of the current world.
  static GameObject* Create(std::string name = "GameObject");
  // Active objects only; a name with '/' is a path from a root object.
  static GameObject* Find(std::string_view nameOrPath);
  // A copy of original with all its components and children; Awake and
  // OnEnable run for the copy, Start in the next Start pass.
  static GameObject* Instantiate(const GameObject& original, Transform* parent = nullptr);

  ~GameObject() override;

  const std::string& name() const { return name_; }
  void set_name(std::string n) { name_ = std::move(n); }
  int layer() const { return layer_; }
  void set_layer(int l) { layer_ = l; }
  const std::string& tag() const { return tag_; }
  void set_tag(std::string t) { tag_ = std::move(t); }
  bool CompareTag(std::string_view t) const { return tag_ == t; }

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const { return activeInHierarchy_; }
  void SetActive(bool value);

  Transform* transform() const { return transform_; }
  Scene* scene() const;
  World& world() const { return *world_; }

  template <class T, class... Args>
  T* AddComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>);
    return static_cast<T*>(Attach(std::make_unique<T>(std::forward<Args>(args)...)));
  }
  // Adds an already built component (templates, the component registry).
  Component* Attach(std::unique_ptr<Component> component);

  template <class T>
  T* GetComponent() const {
    for (auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> GetComponents() const {
    std::vector<T*> out;
    for (auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    return out;
  }
  // Self first, then children depth first.
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const {
    T* found = nullptr;
    Walk(includeInactive, [&](const GameObject& g) {
      if (!found) found = g.GetComponent<T>();
      return found == nullptr;
    });
    return found;
  }
  template <class T>
  std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
    std::vector<T*> out;
    Walk(includeInactive, [&](const GameObject& g) {
      for (auto* c : g.GetComponents<T>()) out.push_back(c);
      return true;
    });
    return out;
  }
  // Self first, then each parent up to the root.
  template <class T>
  T* GetComponentInParent() const {
    for (const Transform* t = transform_; t; t = t->parent())
      if (auto* c = t->gameObject()->GetComponent<T>()) return c;
    return nullptr;
  }
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }
  // Grows whenever a component joins or leaves any object on this thread:
  // caches of what an object holds compare it.
  static std::uint64_t componentsStamp() { return componentsStamp_; }

 private:
  static inline thread_local std::uint64_t componentsStamp_ = 0;
  friend class World;
  friend class Transform;
  explicit GameObject(World& world, std::string name);

  // Visits self then descendants; stops when f returns false.
  template <class F>
  bool Walk(bool includeInactive, F&& f) const {
    if (!includeInactive && !activeInHierarchy_) return true;
    if (!f(*this)) return false;
    for (auto* child : transform_->children())
      if (!child->gameObject()->Walk(includeInactive, f)) return false;
    return true;
  }

  World* world_;
  std::string name_;
  std::string tag_ = "Untagged";
  int layer_ = 0;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = false;  // set once the object joins its scene
  bool destroying_ = false;
  int sceneHandle_ = 0;  // scene of a root object; children follow their root
  Transform* transform_ = nullptr;
  std::vector<std::unique_ptr<Component>> components_;
};

}  // namespace engine
