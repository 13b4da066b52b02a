// Instantiating templates: kept apart from the payload code so that tools
// reading bundles need no world.
#include "engine/assets/Template.h"
#include "engine/core/World.h"

namespace engine::assets {

namespace {

GameObject* Build(const TemplateNode& n, Transform* parent, const std::string& what, GameObject*& first) {
  GameObject* go = GameObject::Create(n.name);
  if (!first) first = go;
  go->SetActive(false);  // no Awake until the whole tree is built
  if (parent) go->transform()->SetParent(parent, false);
  go->set_tag(n.tag);
  go->set_layer(n.layer);
  Transform* t = go->transform();
  t->set_localPosition(n.position);
  t->set_localRotation(n.rotation);
  t->set_localScale(n.scale);
  for (const auto& c : n.components) {
    if (c.type == "Transform") continue;  // every object has one; its values come from the node
    try {
      Component* comp = ComponentRegistry::Add(*go, c.type);
      for (const auto& [field, value] : c.fields) ComponentRegistry::SetField(*comp, field, value);
    } catch (const std::invalid_argument& e) {
      throw std::invalid_argument(what + ": object " + n.name + ": " + e.what());
    }
  }
  for (const auto& child : n.children) Build(child, t, what, first);
  return go;
}

void Activate(GameObject* go, const TemplateNode& n) {
  // Children first keep their own flags; the root decides when the tree wakes.
  auto& kids = go->transform()->children();
  for (std::size_t i = 0; i < kids.size() && i < n.children.size(); ++i) Activate(kids[i]->gameObject(), n.children[i]);
  if (n.active) go->SetActive(true);
}

}  // namespace

GameObject* Template::Instantiate(Transform* parent) const {
  if (!Alive()) throw std::invalid_argument("template " + path() + " has been unloaded");
  GameObject* root = nullptr;
  try {
    Build(root_, parent, "template " + path(), root);
  } catch (...) {
    // Leave nothing half-built behind: the partial tree hangs off its first object.
    if (root) root->world().DestroyImmediate(root);
    throw;
  }
  Activate(root, root_);
  return root;
}

}  // namespace engine::assets
