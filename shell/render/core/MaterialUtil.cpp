/*
 * Switches materials between opaque and transparent drawing and back. Role shaders stay in place
 * and change only their render queue and blend properties; other materials swap shaders through
 * two name tables. A material with no shader, or with a name in neither scheme, is left alone.
 */
#include "shell/render/core/MaterialUtil.h"

#include "shell/render/core/ShaderCache.h"

#include <utility>

namespace Glazier {

namespace {

constexpr std::pair<std::string_view, std::string_view> kReplace[] = {
    {"Glazier/Diffuse", "Hidden/Glazier/Transparent/Diffuse"},
    {"Glazier/Transparent/Cutout/Diffuse", "Hidden/Glazier/Transparent/Transparent Cutout"},
    {"Glazier/Self-Illumin/Diffuse", "Hidden/Glazier/Transparent/Illumin-Diffuse"},
    {"Glazier/Self-Illumin/Transparent Cutout", "Hidden/Glazier/Transparent/Illumin-AlphaTest"},
    {"Glazier/Normalmap/Diffuse", "Hidden/Glazier/Transparent/Diffuse"},
};
// Four entries against five above: two opaque names share "Hidden/Glazier/Transparent/Diffuse",
// which leads back to "Glazier/Diffuse" alone.
constexpr std::pair<std::string_view, std::string_view> kRevert[] = {
    {"Hidden/Glazier/Transparent/Diffuse", "Glazier/Diffuse"},
    {"Hidden/Glazier/Transparent/Transparent Cutout", "Glazier/Transparent/Cutout/Diffuse"},
    {"Hidden/Glazier/Transparent/Illumin-Diffuse", "Glazier/Self-Illumin/Diffuse"},
    {"Hidden/Glazier/Transparent/Illumin-AlphaTest", "Glazier/Self-Illumin/Transparent Cutout"},
};

bool IsRoleShader(std::string_view n) {
  return n == "Glazier/Role/Standard" || n == "Glazier/Role/Mount" || n == "Glazier/Role/Matcap";
}

// Returns the first match, or an empty view that callers read as "leave the material alone". The
// views point into string literals, so they stay valid after the call.
template <std::size_t N>
std::string_view Lookup(const std::pair<std::string_view, std::string_view> (&table)[N], std::string_view key) {
  for (auto& [from, to] : table)
    if (from == key) return to;
  return {};
}

// A missing mapped shader keeps the material's own, so it stays visible.
void Swap(engine::Material& m, std::string_view to) {
  if (auto s = ShaderCache::Find(to)) m.set_shader(std::move(s));
}

}  // namespace

std::string_view MaterialUtil::TransparentFor(std::string_view opaque) { return Lookup(kReplace, opaque); }
std::string_view MaterialUtil::OpaqueFor(std::string_view transparent) { return Lookup(kRevert, transparent); }

void MaterialUtil::SetAsTransparant(engine::Material* material) {
  if (!material || !material->shader()) return;
  // Held as a string of its own, so the name does not depend on the shader that Swap may replace.
  const std::string name = material->shader()->name();
  if (IsRoleShader(name)) {
    material->set_renderQueue(3000);
    material->SetInt("_SrcBlend", 5);
    material->SetInt("_DstBlend", 10);
  } else if (auto to = TransparentFor(name); !to.empty()) {
    Swap(*material, to);
  }
}

void MaterialUtil::RevertTransparant(engine::Material* material) {
  if (!material || !material->shader()) return;
  const std::string name = material->shader()->name();
  if (IsRoleShader(name)) {
    // The material's "_Mode" picks the queue to return to: 0 gives -1 and 1 gives 2450. Any other
    // mode keeps the present queue, which is 3000 after SetAsTransparant, while the blend factors
    // are reset in every case.
    int mode = material->GetInt("_Mode");
    if (mode == 0)
      material->set_renderQueue(-1);
    else if (mode == 1)
      material->set_renderQueue(2450);
    material->SetInt("_SrcBlend", 1);
    material->SetInt("_DstBlend", 0);
  } else if (auto to = OpaqueFor(name); !to.empty()) {
    // If the earlier swap found no shader, the material still has its opaque name, which kRevert
    // does not list, so nothing happens here.
    Swap(*material, to);
  }
}

}  // namespace Glazier
