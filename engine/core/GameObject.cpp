/*
 * Builds objects, attaches their components and copies whole trees. Each object owns its
 * components, starting with the Transform made in the constructor. Attach sets the owner, reports
 * behaviours to the world and wakes them if the object is active. Instantiate uses the same Attach
 * on inactive copies, then has the world activate the root.
 */
#include "engine/core/GameObject.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"

namespace engine {

GameObject::GameObject(World& world, std::string name) : world_(&world), name_(std::move(name)) {
  auto t = std::make_unique<Transform>();
  // Linked by hand, since Attach refuses a Transform.
  t->gameObject_ = this;
  transform_ = t.get();
  components_.push_back(std::move(t));
}

GameObject::~GameObject() {
  // Components go last-added first, the Transform last.
  while (!components_.empty()) components_.pop_back();
  ++componentsStamp_;
}

GameObject* GameObject::Create(std::string name) { return World::Current().CreateGameObject(std::move(name)); }

GameObject* GameObject::Find(std::string_view nameOrPath) { return World::Current().Find(nameOrPath); }

Scene* GameObject::scene() const { return &world_->SceneOf(this); }

void GameObject::SetActive(bool value) {
  if (value == activeSelf_) return;
  activeSelf_ = value;
  Transform* p = transform_->parent();
  // Passes on the parent's state, or true for a root; the object's own flag is already stored by
  // now.
  world_->SetActiveInHierarchy(this, p ? p->gameObject()->activeInHierarchy() : true);
}

Component* GameObject::Attach(std::unique_ptr<Component> component) {
  if (!component) throw std::invalid_argument("GameObject.AddComponent: no component");
  if (dynamic_cast<Transform*>(component.get()))
    throw std::invalid_argument("GameObject.AddComponent: '" + name_ + "' already has a Transform");
  Component* c = component.get();
  c->gameObject_ = this;
  components_.push_back(std::move(component));
  ++componentsStamp_;
  if (auto* b = dynamic_cast<Behaviour*>(c)) {
    b->objectActive_ = activeInHierarchy_;
    world_->OnBehaviourAdded(b);
    if (activeInHierarchy_) {
      // Awake may destroy this component, so the handle is tested before b is touched again.
      Handle<Behaviour> h(b);
      Log::Guarded([c] { return std::string(c->TypeName()) + ".Awake"; },
                   [&] {
                     b->awoken_ = true;
                     b->Awake();
                     // Awake may also have disabled the behaviour, or toggled it so that
                     // set_enabled already ran OnEnable.
                     if (h && b->enabled_ && !b->enableCalled_ && activeInHierarchy_) {
                       b->enableCalled_ = true;
                       b->OnEnable();
                     }
                   });
      if (h && !b->started_) world_->QueueStart(b);
    }
  }
  return c;
}

GameObject* GameObject::Instantiate(const GameObject& original, Transform* parent) {
  World& w = original.world();
  // Build the whole copy inactive, then activate it in one pass, so every
  // component of the copy exists before any Awake runs.
  CopyMap copies;
  std::vector<Component*> clones;
  std::function<GameObject*(const GameObject&, Transform*)> copy = [&](const GameObject& src, Transform* into) {
    GameObject* go = w.CreateGameObject(src.name_, into);
    copies.Add(src, *go);
    // The component loop below skips the Transform, so its pair is added here to let references to
    // it be remapped.
    copies.Add(*src.transform_, *go->transform_);
    // Must come before the components are attached: Attach then runs no Awake and records the
    // object as inactive.
    go->activeInHierarchy_ = false;
    go->layer_ = src.layer_;
    go->tag_ = src.tag_;
    go->activeSelf_ = src.activeSelf_;
    Transform& t = *go->transform_;
    t.localPosition_ = src.transform_->localPosition_;
    t.localRotation_ = src.transform_->localRotation_;
    t.localScale_ = src.transform_->localScale_;
    ++Transform::changeStamp_;
    for (auto& c : src.components_) {
      if (c.get() == src.transform_) continue;
      auto clone = ComponentRegistry::Clone(*c);
      if (!clone) {
        Log::Warning(std::string("GameObject.Instantiate: component ") + c->TypeName() + " of '" + src.name_ +
                     "' cannot be copied and was left out");
        continue;
      }
      copies.Add(*c, *clone);
      clones.push_back(go->Attach(std::move(clone)));
    }
    for (auto* child : src.transform_->children()) copy(*child->gameObject(), go->transform_);
    return go;
  };
  // A counter rather than a flag, so calls can nest; the catch block lowers it too, or a failed
  // copy would leave activation suppressed.
  w.suppressActivation_++;
  GameObject* root = nullptr;
  try {
    root = copy(original, parent);
    // Waits for the whole tree, as a component in the first child may refer to an object in the
    // second, which is copied later.
    for (Component* c : clones) c->RemapCopiedReferences(copies);
  } catch (...) {
    w.suppressActivation_--;
    throw;
  }
  w.suppressActivation_--;
  // Just the root's name changes: "Door" becomes "Door(Clone)" and its children keep theirs.
  root->name_ += "(Clone)";
  Transform* p = root->transform_->parent();
  w.SetActiveInHierarchy(root, p ? p->gameObject()->activeInHierarchy() : true);
  return root;
}

}  // namespace engine
