/*
 * Lets scripts add shaders at run time, singly or from an asset bundle, and look them up by name,
 * with the built-in set as the fallback.
 */
#include "shell/render/core/ShaderCache.h"

#include "engine/assets/Bundle.h"
#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindShaderCache(const lua::bind::Namespace& glazier) {
  using C = Glazier::ShaderCache;
  // Add is bound twice under one name, once for a bundle and once for a shader, so each lambda
  // must keep its exact parameter type. After Clear, Find can still succeed, but only with a
  // built-in shader.
  glazier.Class<C>("ShaderCache")
      .Doc("The shader registry: shaders by name, added by the scripts, over the shaders built in")
      .Static("Add", [](const std::shared_ptr<engine::assets::Bundle>& b) { C::Add(b); })
      .Doc("(bundle: AssetBundle)",
           "adds every \".shader\" text asset of the bundle (one that does not parse is logged and skipped) and "
           "remembers the bundle")
      .Static("Add", [](const std::shared_ptr<engine::Shader>& s) { C::Add(s); })
      .Doc("(shader: Shader)", "stores the shader under its name, replacing an earlier one of that name")
      .Static("Find", [](const std::string& name) { return C::Find(name); })
      .Doc("(name: string): Shader?",
           "the added shader of that name, else the built-in one (not stored); nil with the error \"Can't find "
           "shader: <name>\"")
      .Static("Clear", [] { C::Clear(); })
      .Doc("()", "forgets the added shaders (the remembered bundle stays)");
}

}  // namespace shell::luaapi
