/*
 * Registers every engine class in the global Lua table and produces the documented list of what
 * was registered. DocumentedSurface reads the names back from the context, so it is meant to run
 * after Register. It takes the text given with Doc where there is any and otherwise derives
 * wording from the kind and name.
 */
#include "lua/engine/Engine.h"

namespace lua::engine {

void Register(lua::bind::Context& context) {
  lua::bind::Namespace g = context.Global();
  BindVector2(g);
  BindVector3(g);
  BindVector4(g);
  BindQuaternion(g);
  BindColor(g);
  BindRect(g);
  BindBounds(g);
  BindRay(g);
  // Object has to precede GameObject and Component, which name it as their base; Component
  // likewise precedes Behaviour.
  BindObject(g);
  BindGameObject(g);
  BindComponent(g);
  BindTransform(g);
  BindWaitForSeconds(g);
  BindWaitForEndOfFrame(g);
  BindRoutine(g);
  BindBehaviour(g);
  BindTime(g);
  BindApplication(g);
  BindScreen(g);
  BindPlayerPrefs(g);
  BindDebug(g);
  BindWebForm(g);
  BindWebRequest(g);
  BindStringList(g);
  BindObjectList(g);
  BindAssetType(g);
  BindAsset(g);
  BindShader(g);
}

std::string ApiEntry::Line() const {
  std::string line = name + " " + kind;
  // Empty parts are dropped with their separators: "Debug.Log", "static-method", "(message: any)"
  // and no meaning give "Debug.Log static-method (message: any)".
  if (!signature.empty()) line += " " + signature;
  if (!meaning.empty()) line += " -- " + meaning;
  return line;
}

std::vector<ApiEntry> DocumentedSurface(const lua::bind::Context& context) {
  std::vector<ApiEntry> out;
  lua_State* L = context.L();
  for (const std::string& line : context.Surface()) {
    // Splits at the first space only, since a kind may contain one: "Color.r property get/set"
    // gives "Color.r" and "property get/set".
    const std::size_t space = line.find(' ');
    const std::string name = line.substr(0, space);
    const std::string kind = line.substr(space + 1);
    std::string signature, meaning;
    // Registered text wins; the branches below are defaults for members without any.
    if (const lua::bind::MemberDoc* doc = context.DocFor(name)) {
      signature = doc->signature;
      meaning = doc->meaning;
    } else if (kind == "enum-value" || kind == "constant") {
      // The value itself says it all.
      lua::bind::StackRestore restore(L);
      lua_pushglobaltable(L);
      std::size_t start = 0;
      // Follows the dotted name from the globals. For "A.B" it fetches "A", moves start to 2,
      // fetches "B" and stops. A step that is not a table ends the walk early.
      while (lua_type(L, -1) == LUA_TTABLE && start <= name.size()) {
        std::size_t dot = name.find('.', start);
        lua_getfield(L, -1, name.substr(start, dot == std::string::npos ? std::string::npos : dot - start).c_str());
        if (dot == std::string::npos) break;
        start = dot + 1;
      }
      // Only strings and numbers convert; any other value leaves the signature empty.
      if (const char* v = lua_tostring(L, -1)) signature = std::string("= ") + v;
    } else if (kind == "metamethod" && name.ends_with(".__tostring")) {
      signature = "tostring(x) -> string";
      meaning = "readable text of the value";
    } else if (kind == "metamethod" && name.ends_with(".__eq")) {
      signature = "a == b -> boolean";
      meaning = "equal values (false against any other type)";
    } else if (kind == "metamethod" && name.ends_with(".__add")) {
      signature = "a + b";
      meaning = "component-wise sum";
    } else if (kind == "metamethod" && name.ends_with(".__sub")) {
      signature = "a - b";
      meaning = "component-wise difference";
    } else if (kind == "metamethod" && name.ends_with(".__mul")) {
      signature = "a * b";
      meaning = "product (with a number: scaled; the overloads the class registers)";
    } else if (kind == "metamethod" && name.ends_with(".__div")) {
      signature = "a / number";
      meaning = "divided by a number";
    } else if (kind == "metamethod" && name.ends_with(".__unm")) {
      signature = "-a";
      meaning = "negated";
    } else if (kind == "static-method" && name.ends_with(".From")) {
      signature = "(value: integer | string) -> integer";
      meaning = "the value of a number or a name; an unknown name is an error";
    }
    // Undocumented members are listed too, with empty text, in the order of the surface.
    out.push_back({name, kind, std::move(signature), std::move(meaning)});
  }
  return out;
}

}  // namespace lua::engine
