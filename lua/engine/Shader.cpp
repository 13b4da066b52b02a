/*
 * Registers the engine's Shader class for scripts: a lookup by name and three read-only
 * properties.
 */
#include "engine/render/Shader.h"

#include "lua/engine/Engine.h"

namespace lua::engine {

void BindShader(const lua::bind::Namespace& ns) {
  using S = ::engine::Shader;
  // No constructor is registered here, so Find is the way to a shader in this class. The
  // properties have getters only, which is what makes them read-only.
  ns.Class<S>("Shader")
      .Doc("A shader: name, tags, queue, keyword sets and property defaults, from its source file")
      .Static("Find", [](const std::string& name) { return S::Find(name); })
      .Doc("(name: string): Shader?", "the shader of that name built into the application, or nil")
      .Property("name", [](const S& s) { return s.name(); })
      .Doc(": string", "read-only: the shader's name")
      .Property("renderQueue", [](const S& s) { return s.renderQueue(); })
      .Doc(": integer", "read-only: the shader's own render queue")
      .Property("isSupported", [](const S& s) { return s.isSupported(); })
      .Doc(": boolean", "read-only: whether the device can draw it");
}

}  // namespace lua::engine
