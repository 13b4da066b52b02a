/*
 * Gives scripts direct access to the object list of a component. Reading Assets returns a list
 * object that works on the component's own vector, while assigning a table overwrites that
 * vector's contents.
 */
#include "shell/launch/AssetsList.h"

#include "lua/engine/List.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindAssetsList(const lua::bind::Namespace& ns) {
  using lua::engine::ObjectList;
  ns.Class<AssetsList, engine::Behaviour>("AssetsList")
      .Doc("A list of engine objects a scene or template fills in, for the scripts")
      .Property(
          "Assets",
          [](AssetsList& a) {
            // A handle instead of a plain pointer, because a script can keep the list longer than
            // the component lives.
            engine::Handle<AssetsList> owner(&a);
            return std::make_shared<ObjectList>([owner]() -> std::vector<engine::Handle<engine::Object>>* {
              // Resolved anew whenever the list asks for its vector, so a destroyed component
              // yields null and not a dangling pointer.
              AssetsList* live = owner.Get();
              return live ? &live->Assets : nullptr;
            });
          },
          [](AssetsList& a, const std::vector<engine::Object*>& list) { a.Assets.assign(list.begin(), list.end()); })
      .Doc(": ObjectList",
           "the objects, 0-based (Assets[0] is the first, Assets.Count the number); the list is "
           "the component's own, so Add and assignments through it stick. Assigning a Lua "
           "sequence replaces the contents");
}

}  // namespace shell::luaapi
