/*
 * Builds the Lua class for a ListRef of any element type that has an Element specialisation.
 * BindList registers the constructor and the named members, then hands two raw functions to
 * InstallIndexer, which wraps the class's __index and __newindex so that number keys reach the
 * elements. Values cross between Lua and the vector through Element's In and Out, and positions
 * pass CheckIndex before they touch the vector. Members call items() afresh on each use, so a view
 * whose owner is gone raises instead of using a stale vector.
 */
#pragma once
// The shared registration of the list classes (StringList.cpp, ObjectList.cpp).
#include "lua/engine/List.h"

#include <algorithm>
#include <cinttypes>

namespace lua::engine::detail {

// Left undefined on purpose of the template: BindList for a type without a specialisation fails to
// compile. A specialisation supplies Lua (the type scripts pass), In, Out and Same.
template <class E>
struct Element;
template <>
struct Element<std::string> {
  using Lua = std::string;
  static std::string In(std::string v) { return v; }
  static std::string Out(const std::string& v) { return v; }
  static bool Same(const std::string& a, const std::string& b) { return a == b; }
};
// Scripts pass raw object pointers while the vector stores handles, so In wraps and Out unwraps.
template <>
struct Element<::engine::Handle<::engine::Object>> {
  using Lua = ::engine::Object*;
  static ::engine::Handle<::engine::Object> In(::engine::Object* o) { return o; }
  static ::engine::Object* Out(const ::engine::Handle<::engine::Object>& h) { return h.Get(); }
  // Equality is identity of what Get returns, not of names or contents; two handles that both give
  // null count as equal.
  static bool Same(const ::engine::Handle<::engine::Object>& a, const ::engine::Handle<::engine::Object>& b) {
    return a.Get() == b.Get();
  }
};

// Turns a script's index into a vector position or throws. With Count 3, an insert accepts 0 to 3
// (3 appends), while reading, writing and removing accept 0 to 2. On an empty list only an insert
// at 0 passes.
inline std::size_t CheckIndex(std::int64_t i, std::size_t count, bool forInsert) {
  // The sign is tested first because a negative number cast to unsigned would become a huge one.
  if (i < 0 || static_cast<std::uint64_t>(i) > count || (!forInsert && static_cast<std::uint64_t>(i) == count))
    throw std::out_of_range("index " + std::to_string(i) + " is out of range (Count " + std::to_string(count) +
                            "; lists are 0-based)");
  return static_cast<std::size_t>(i);
}

// list[i] and list[i] = v for integer keys; every other key goes to the
// members as before. Installed after all members are registered.
inline void InstallIndexer(lua_State* L, const lua::bind::ClassInfo& info, lua_CFunction get, lua_CFunction set) {
  lua::bind::StackRestore restore(L);
  // The metatable is edited in place, so the change applies to every list of this class, including
  // those already created.
  lua_rawgeti(L, LUA_REGISTRYINDEX, info.metatableRef);
  lua_getfield(L, -1, "__index");
  lua_pushcfunction(L, get);
  // Upvalue 1 is the __index found above and upvalue 2 is get; the number of upvalues and their
  // order must match the pushes.
  lua_pushcclosure(
      L,
      [](lua_State* S) -> int {
        // The test is on the key's type, so the string "1" is looked up as a member name and not
        // as an index.
        if (lua_type(S, 2) == LUA_TNUMBER) {
          lua_pushvalue(S, lua_upvalueindex(2));
          // Moves the function below the list and the key, the layout lua_call expects.
          lua_insert(S, 1);
          lua_call(S, 2, 1);
          return 1;
        }
        // The earlier __index may be a table or a function, and both forms are served here.
        lua_pushvalue(S, lua_upvalueindex(1));
        if (lua_type(S, -1) == LUA_TTABLE) {
          lua_pushvalue(S, 2);
          // A raw read: an unknown member gives nil, and a metatable on the member table is not
          // consulted.
          lua_rawget(S, -2);
          return 1;
        }
        lua_insert(S, 1);
        lua_call(S, 2, 1);
        return 1;
      },
      2);
  // Replaces the handler just captured. Setting __index again later would drop the element access.
  lua_setfield(L, -2, "__index");
  lua_getfield(L, -1, "__newindex");
  lua_pushcfunction(L, set);
  lua_pushcclosure(
      L,
      [](lua_State* S) -> int {
        // Picks set for number keys and the earlier handler for others. Whichever it is gets
        // called with list, key and value, so the earlier __newindex has to be callable.
        lua_pushvalue(S, lua_upvalueindex(lua_type(S, 2) == LUA_TNUMBER ? 2 : 1));
        lua_insert(S, 1);
        lua_call(S, 3, 0);
        return 0;
      },
      2);
  lua_setfield(L, -2, "__newindex");
}

template <class E>
void BindList(const lua::bind::Namespace& ns, const std::string& name, const char* elementType) {
  using List = ListRef<E>;
  using El = Element<E>;
  using Lua = typename El::Lua;
  const std::string e = elementType;
  auto c = ns.Class<List>(name);
  c.Doc("A 0-based list of " + e + " shared by reference: list[i] (0 <= i < Count) reads and writes, #list is Count")
      .Constructor([](std::optional<std::vector<Lua>> items) {
        // The new list owns its vector; without a table it stays empty.
        auto list = std::make_shared<List>();
        if (items)
          for (auto& v : *items) list->items().push_back(El::In(v));
        return list;
      })
      .Doc("(items: table?) -> " + name, "a new list, filled from a Lua sequence (its t[1] becomes index 0)")
      .Property("Count", [](const List& l) { return static_cast<std::int64_t>(l.items().size()); })
      .Doc(": integer", "number of elements")
      .Method("Add", [](List& l, Lua v) { l.items().push_back(El::In(v)); })
      .Doc("(item: " + e + ")", "appends one element")
      .Method("Insert",
              [](List& l, std::int64_t i, Lua v) {
                auto& items = l.items();
                // The index is checked against the size before the insert, so a refused index
                // leaves the list as it was.
                items.insert(items.begin() + static_cast<std::ptrdiff_t>(CheckIndex(i, items.size(), true)), El::In(v));
              })
      .Doc("(index: integer, item: " + e + ")", "inserts before index (0..Count)")
      .Method("RemoveAt",
              [](List& l, std::int64_t i) {
                auto& items = l.items();
                items.erase(items.begin() + static_cast<std::ptrdiff_t>(CheckIndex(i, items.size(), false)));
              })
      .Doc("(index: integer)", "removes the element at index")
      .Method("Remove",
              [](List& l, Lua v) {
                auto& items = l.items();
                // Converted once, ahead of the search, so that Same compares two stored-form
                // values.
                E x = El::In(v);
                auto it = std::find_if(items.begin(), items.end(), [&](const E& y) { return El::Same(x, y); });
                if (it == items.end()) return false;
                // Only the first match goes: removing "a" from a, b, a leaves b, a.
                items.erase(it);
                return true;
              })
      .Doc("(item: " + e + ") -> boolean", "removes the first equal element; false when there was none")
      .Method("IndexOf",
              [](const List& l, Lua v) -> std::int64_t {
                const auto& items = l.items();
                E x = El::In(v);
                for (std::size_t i = 0; i < items.size(); ++i)
                  if (El::Same(x, items[i])) return static_cast<std::int64_t>(i);
                return -1;
              })
      .Doc("(item: " + e + ") -> integer", "0-based index of the first equal element, or -1")
      .Method("Contains",
              [](const List& l, Lua v) {
                const auto& items = l.items();
                E x = El::In(v);
                return std::any_of(items.begin(), items.end(), [&](const E& y) { return El::Same(x, y); });
              })
      .Doc("(item: " + e + ") -> boolean", "whether an equal element is in the list")
      .Method("Clear", [](List& l) { l.items().clear(); })
      .Doc("()", "removes every element")
      .Method("ToTable",
              [](const List& l) {
                // Elements are converted into a fresh vector, so later changes to the table do not
                // reach the list.
                std::vector<Lua> out;
                for (const auto& v : l.items()) out.push_back(El::Out(v));
                return out;
              })
      .Doc("() -> table", "a copy as a Lua sequence (1-based)")
      .Meta("__len", [](const List& l) { return static_cast<std::int64_t>(l.items().size()); })
      .Doc("#list -> integer", "Count");
  InstallIndexer(
      ns.context().L(), c.info(),
      [](lua_State* L) -> int {
        // This function is handed to Lua directly, so C++ exceptions are turned into Lua errors
        // here.
        try {
          auto& list =
              *static_cast<List*>(lua::bind::ToObject(L, 1, lua::bind::ClassOf<List>(L), false, {"list[]", 0}));
          int ok = 0;
          // A failed conversion also returns 0, which is a valid index; ok tells the two apart.
          lua_Integer i = lua_tointegerx(L, 2, &ok);
          if (!ok) throw std::out_of_range("list index must be an integer");
          auto& items = list.items();
          lua::bind::Push(L, El::Out(items[CheckIndex(i, items.size(), false)]));
          return 1;
        } catch (const std::exception& ex) {
          // The message goes through "%s" so that a percent sign in it is not read as a format.
          return luaL_error(L, "%s", ex.what());
        }
      },
      [](lua_State* L) -> int {
        try {
          auto& list =
              *static_cast<List*>(lua::bind::ToObject(L, 1, lua::bind::ClassOf<List>(L), false, {"list[]", 0}));
          int ok = 0;
          lua_Integer i = lua_tointegerx(L, 2, &ok);
          if (!ok) throw std::out_of_range("list index must be an integer");
          auto& items = list.items();
          // The value is converted before the index is checked and the element assigned, so a
          // value of the wrong type leaves the list unchanged.
          E v = El::In(lua::bind::Stack<Lua>::Get(L, 3, {"list[]", 2}));
          items[CheckIndex(i, items.size(), false)] = std::move(v);
          return 0;
        } catch (const std::exception& ex) {
          return luaL_error(L, "%s", ex.what());
        }
      });
}

}  // namespace lua::engine::detail
