/*
 * Backs the device's value types with format and blend names, interned property ids and uniform
 * lookup. A property name becomes an integer once, through a process-wide table behind a mutex,
 * and uniform sets then compare integers only. A lookup that misses in one set passes to its
 * fallback, so sets can be layered with the nearest value winning.
 */
#include "engine/render/RenderTypes.h"

#include <deque>
#include <mutex>
#include <unordered_map>

namespace engine::render {

std::string_view TextureFormatName(TextureFormat f) {
  switch (f) {
    case TextureFormat::RGBA8:
      return "RGBA8";
    case TextureFormat::R11G11B10F:
      return "R11G11B10F";
    case TextureFormat::RGBA16F:
      return "RGBA16F";
    case TextureFormat::Depth16:
      return "Depth16";
    case TextureFormat::Depth24:
      return "Depth24";
    case TextureFormat::ShadowMap16:
      return "ShadowMap16";
    case TextureFormat::Alpha8:
      return "Alpha8";
  }
  // Reached only by a value outside the enumerators, such as a bad cast.
  return "?";
}

bool IsDepthFormat(TextureFormat f) {
  return f == TextureFormat::Depth16 || f == TextureFormat::Depth24 || f == TextureFormat::ShadowMap16;
}

// Guards the cast from stored numbers: 10 gives OneMinusSrcAlpha, while -1 and 11 give nullopt.
std::optional<BlendFactor> BlendFactorFromInt(int v) {
  if (v < 0 || v > 10) return std::nullopt;
  return static_cast<BlendFactor>(v);
}

std::string_view BlendFactorName(BlendFactor f) {
  // Indexed by the enum's number with no bounds check, so the order must follow BlendFactor
  // exactly.
  static constexpr std::string_view kNames[] = {"Zero",
                                                "One",
                                                "DstColor",
                                                "SrcColor",
                                                "OneMinusDstColor",
                                                "SrcAlpha",
                                                "OneMinusSrcColor",
                                                "DstAlpha",
                                                "OneMinusDstAlpha",
                                                "SrcAlphaSaturate",
                                                "OneMinusSrcAlpha"};
  return kNames[static_cast<int>(f)];
}

namespace {
struct Interner {
  std::mutex mu;
  std::unordered_map<std::string, int> ids;
  std::deque<std::string> names{std::string()};  // id 0 = none; deque keeps references stable
};
Interner& Names() {
  static Interner* in = new Interner;  // never destroyed: ids outlive every static user
  return *in;
}
}  // namespace

int PropertyToId(std::string_view name) {
  Interner& in = Names();
  std::lock_guard lock(in.mu);
  // The new id is the index its name is about to take in names. That list starts with the empty
  // entry, so the first name gets 1 and the next new one 2.
  auto [it, added] = in.ids.try_emplace(std::string(name), static_cast<int>(in.names.size()));
  if (added) in.names.emplace_back(name);
  return it->second;
}

const std::string& PropertyName(int id) {
  Interner& in = Names();
  std::lock_guard lock(in.mu);
  // Unknown ids read as the empty entry 0. The reference is used after the lock is released, which
  // works because names are never removed or changed.
  if (id <= 0 || id >= static_cast<int>(in.names.size())) return in.names[0];
  return in.names[static_cast<std::size_t>(id)];
}

// Overwrites in place, so an id appears at most once. Adding a new id may move the values and
// invalidate pointers that Find returned earlier.
void UniformSet::Set(int id, UniformValue v) {
  for (auto& [k, val] : values_) {
    if (k == id) {
      val = std::move(v);
      return;
    }
  }
  values_.emplace_back(id, std::move(v));
}

const UniformValue* UniformSet::Find(int id) const {
  for (const auto& [k, val] : values_) {
    if (k == id) return &val;
  }
  // The fallback is not owned and must outlive the lookup; without one, a miss gives null.
  return fallback_ ? fallback_->Find(id) : nullptr;
}

}  // namespace engine::render
