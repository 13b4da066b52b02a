#include "lua/engine/Engine.h"

#include "engine/core/GameObject.h"
#include "engine/core/World.h"

namespace lua::bindings {
namespace {

// Destroy and DestroyImmediate take nil or an object already gone as no-ops,
// as scripts expect of a destroyed object that still reads as null.
template <bool kImmediate>
int DestroyObject(lua_State* L) {
  if (lua::bind::IsNull(L, 1)) return 0;
  auto* object = static_cast<engine::Object*>(
      lua::bind::ToObject(L, 1, lua::bind::ClassOf<engine::Object>(L), false, {"Object.Destroy", 0}));
  if constexpr (kImmediate) {
    engine::World::Current().DestroyImmediate(object);
  } else {
    engine::World::Current().Destroy(object);
  }
  return 0;
}

engine::Object* Instantiate(engine::Object& original, engine::Transform* parent) {
  if (auto* go = dynamic_cast<engine::GameObject*>(&original)) return engine::GameObject::Instantiate(*go, parent);
  auto* component = dynamic_cast<engine::Component*>(&original);
  if (component == nullptr || component->gameObject() == nullptr)
    throw std::runtime_error("only scene objects and their components can be instantiated");
  // The copy's component at the same place in its list.
  const auto& list = component->gameObject()->components();
  std::size_t index = 0;
  while (index < list.size() && list[index].get() != component) ++index;
  engine::GameObject* copy = engine::GameObject::Instantiate(*component->gameObject(), parent);
  return index < copy->components().size() ? copy->components()[index].get() : nullptr;
}

}  // namespace

void BindObject(const lua::bind::Namespace& ns) {
  using engine::Object;
  ns.Class<Object>("Object")
      .Method("GetInstanceID", &Object::InstanceId)
      .Static("Destroy", &DestroyObject<false>)
      .Static("DestroyImmediate", &DestroyObject<true>)
      .Static("Instantiate", &Instantiate)
      .Static("DontDestroyOnLoad", [](Object& object) {
        auto* go = dynamic_cast<engine::GameObject*>(&object);
        if (go == nullptr) {
          if (auto* c = dynamic_cast<engine::Component*>(&object)) go = c->gameObject();
        }
        if (go == nullptr) throw std::runtime_error("only scene objects survive scene loads");
        engine::World::Current().DontDestroyOnLoad(go);
      });
}

}  // namespace lua::bindings
