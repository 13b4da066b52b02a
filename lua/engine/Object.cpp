/*
 * Registers the base class of engine objects for scripts: identity, text form, destruction,
 * copying and survival across scene loads. Destruction and scene survival are passed to the
 * current World, and copying to GameObject::Instantiate. Where an operation works on whole scene
 * objects, a component stands for the GameObject it belongs to. Destroy and __tostring are written
 * against the raw Lua stack because they must accept values that are nil or already destroyed.
 */
#include "lua/engine/Engine.h"

#include "engine/core/GameObject.h"
#include "engine/core/World.h"

namespace lua::engine {
namespace {

// Destroy and DestroyImmediate take nil or an object already gone as no-ops,
// as scripts expect of a destroyed object that still reads as null.
template <bool kImmediate>
int DestroyObject(lua_State* L) {
  // Must come before ToObject, which is there to fetch a live object.
  if (lua::bind::IsNull(L, 1)) return 0;
  auto* object = static_cast<::engine::Object*>(
      lua::bind::ToObject(L, 1, lua::bind::ClassOf<::engine::Object>(L), false, {"Object.Destroy", 0}));
  // The choice is made at compile time, giving two separate Lua functions from one body.
  if constexpr (kImmediate) {
    ::engine::World::Current().DestroyImmediate(object);
  } else {
    ::engine::World::Current().Destroy(object);
  }
  return 0;
}

::engine::Object* Instantiate(::engine::Object& original, ::engine::Transform* parent) {
  // A GameObject is copied directly; what follows handles a component by copying its owner.
  if (auto* go = dynamic_cast<::engine::GameObject*>(&original)) return ::engine::GameObject::Instantiate(*go, parent);
  auto* component = dynamic_cast<::engine::Component*>(&original);
  if (component == nullptr || component->gameObject() == nullptr)
    throw std::runtime_error("only scene objects and their components can be instantiated");
  // The copy's component at the same place in its list.
  const auto& list = component->gameObject()->components();
  // The place is found before the copy is made. A component at index 2 of the original yields
  // index 2 of the copy's list.
  std::size_t index = 0;
  while (index < list.size() && list[index].get() != component) ++index;
  ::engine::GameObject* copy = ::engine::GameObject::Instantiate(*component->gameObject(), parent);
  // The bound check covers a copy with fewer components than the original; the result is then
  // null.
  return index < copy->components().size() ? copy->components()[index].get() : nullptr;
}

// "Name (GameObject)"; "null" once destroyed, so printing never raises. The
// metamethod is reachable through getmetatable: anything but an engine
// object is refused.
int ObjectToString(lua_State* L) {
  const lua::bind::ClassInfo* objectClass = lua::bind::ClassOf<::engine::Object>(L);
  // Gives null for a value that is not a bound object. The raise has to leave the function, since
  // the lines below use info.
  const lua::bind::ClassInfo* info = lua::bind::ClassAt(L, 1);
  if (info == nullptr || !info->IsA(objectClass))
    lua::bind::RaiseTypeError(L, 1, {"Object.__tostring", 0}, objectClass->name.c_str());
  // Tested before the box is opened, because a destroyed object has no name to read.
  if (lua::bind::IsNull(L, 1)) {
    lua_pushliteral(L, "null");
    return 1;
  }
  auto* object = static_cast<::engine::Object*>(info->fromBox(lua_touserdata(L, 1)));
  // The pointer is converted from the value's own class to Object before the dynamic_casts below
  // rely on it.
  object = static_cast<::engine::Object*>(info->Cast(object, objectClass));
  // A component shows its owner's name with its own class: a Transform on "Door" prints "Door
  // (Transform)". An object that is neither, or a component without an owner, prints an empty name
  // before the class.
  std::string name;
  if (auto* go = dynamic_cast<::engine::GameObject*>(object)) {
    name = go->name();
  } else if (auto* c = dynamic_cast<::engine::Component*>(object); c && c->gameObject()) {
    name = c->gameObject()->name();
  }
  lua_pushfstring(L, "%s (%s)", name.c_str(), info->name.c_str());
  return 1;
}

}  // namespace

void BindObject(const lua::bind::Namespace& ns) {
  using ::engine::Object;
  // Every engine class gets IsNull from the binding layer.
  ns.context().SetDoc("Object.IsNull", {"() -> boolean",
                                        "true once the object was destroyed (the userdata stays, "
                                        "every other member then raises)"});
  ns.Class<Object>("Object")
      .Doc("Every engine object (scene objects and their components); reads as null once destroyed (obj:IsNull())")
      .Method<&Object::InstanceId>("GetInstanceID")
      .Doc("() -> integer", "a number unique to this object for the process")
      .Meta("__tostring", &ObjectToString)
      .Static("Destroy", &DestroyObject<false>)
      .Doc("(object: Object?)",
           "destroys it at the end of the frame (a scene object with its children and components); nil or a destroyed "
           "object does nothing")
      .Static("DestroyImmediate", &DestroyObject<true>)
      .Doc("(object: Object?)", "destroys it now")
      .Static<&Instantiate>("Instantiate")
      .Doc("(original: GameObject | Component, parent: Transform?) -> Object",
           "a copy of a scene object (with its children and components), or of a component's object, returning the "
           "copy's component at the same place")
      .Static("DontDestroyOnLoad",
              [](Object& object) {
                // Resolves to the object itself or to the component's owner; it stays null for a
                // component without one, which is then refused.
                auto* go = dynamic_cast<::engine::GameObject*>(&object);
                if (go == nullptr) {
                  if (auto* c = dynamic_cast<::engine::Component*>(&object)) go = c->gameObject();
                }
                if (go == nullptr) throw std::runtime_error("only scene objects survive scene loads");
                ::engine::World::Current().DontDestroyOnLoad(go);
              })
      .Doc("(object: GameObject | Component)", "keeps the scene object across scene loads");
}

}  // namespace lua::engine
