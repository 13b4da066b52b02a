/*
 * Looks up component types by name or by exact C++ type, and uses the functions stored with them
 * to create, test, copy and set fields. Both maps lead to the same entry: the name map owns it and
 * the type map points to it. Types must be registered first; for an unregistered one Add and
 * SetField throw, while Get and Clone return null.
 */
#include "engine/core/ComponentRegistry.h"

#include <stdexcept>
#include <unordered_map>

namespace engine {
namespace {
struct Registry {
  std::map<std::string, std::unique_ptr<ComponentType>, std::less<>> byName;
  std::unordered_map<std::type_index, ComponentType*> byType;
};
Registry& R() {
  static Registry r;
  return r;
}
}  // namespace

const char* FieldValueTypeName(const FieldValue& v) {
  // The order must match the alternatives of FieldValue, as index() picks the name: a std::int64_t
  // has index 2 and gives "integer".
  static const char* names[] = {"nothing", "bool",    "integer", "number",     "string",
                                "Vector2", "Vector3", "Vector4", "Quaternion", "Color"};
  return names[v.index()];
}

// Registering a name again reuses its entry, so pointers to it stay valid; the fields start empty.
ComponentType& ComponentRegistry::Add(const std::string& name, std::type_index type) {
  auto& slot = R().byName[name];
  if (!slot) slot = std::make_unique<ComponentType>();
  slot->name = name;
  slot->type = type;
  slot->fields.clear();
  R().byType[type] = slot.get();
  return *slot;
}

const ComponentType* ComponentRegistry::Find(std::string_view name) {
  auto it = R().byName.find(name);
  return it == R().byName.end() ? nullptr : it->second.get();
}

const ComponentType* ComponentRegistry::FindFor(const Component& c) {
  // typeid gives the dynamic type, so a derived class that isn't registered itself isn't found
  // through its base.
  auto it = R().byType.find(std::type_index(typeid(c)));
  return it == R().byType.end() ? nullptr : it->second;
}

Component* ComponentRegistry::Add(GameObject& go, std::string_view typeName) {
  const ComponentType* t = Find(typeName);
  if (!t) throw std::invalid_argument("unknown component type '" + std::string(typeName) + "'");
  if (!t->create) throw std::invalid_argument("component type '" + std::string(typeName) + "' cannot be added");
  return go.Attach(t->create());
}

Component* ComponentRegistry::Get(const GameObject& go, std::string_view typeName) {
  const ComponentType* t = Find(typeName);
  if (!t) return nullptr;
  for (auto& c : go.components())
    if (t->isa(*c)) return c.get();
  return nullptr;
}

void ComponentRegistry::SetField(Component& c, std::string_view field, const FieldValue& value) {
  const ComponentType* t = FindFor(c);
  if (!t) throw std::invalid_argument(std::string("component type ") + c.TypeName() + " is not registered");
  auto it = t->fields.find(field);
  if (it == t->fields.end()) throw std::invalid_argument(t->name + " has no field '" + std::string(field) + "'");
  // The stored setter converts the value or throws: the integer 3 fits a floating-point field, but
  // 3.0 is refused by an integer one.
  it->second(c, value);
}

std::unique_ptr<Component> ComponentRegistry::Clone(const Component& c) {
  const ComponentType* t = FindFor(c);
  if (!t || !t->clone) return nullptr;
  return t->clone(c);
}

std::vector<std::string> ComponentRegistry::Names() {
  std::vector<std::string> out;
  for (auto& [name, t] : R().byName) out.push_back(name);
  return out;
}

void RegisterCoreComponents() {
  // Transform exists on every object and is never added or copied by name.
  auto& t = ComponentRegistry::Add("Transform", typeid(Transform));
  t.isa = [](const Component& c) { return dynamic_cast<const Transform*>(&c) != nullptr; };
  // With no create or clone set, adding "Behaviour" by name throws, yet Get can still use it to
  // find the first derived component.
  auto& b = ComponentRegistry::Add("Behaviour", typeid(Behaviour));
  b.isa = [](const Component& c) { return dynamic_cast<const Behaviour*>(&c) != nullptr; };
  auto& c = ComponentRegistry::Add("Component", typeid(Component));
  c.isa = [](const Component&) { return true; };
}

}  // namespace engine
