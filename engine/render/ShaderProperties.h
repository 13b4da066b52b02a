#pragma once
// Shader property ids, keywords and the values materials, property blocks
// and the global table hold. Property ids and keyword indices are interned
// once and stable for the life of the process, so code can keep them in
// statics.
#include "engine/math/Matrix4x4.h"
#include "engine/math/Shapes.h"
#include "engine/math/Vector.h"
#include "engine/render/RenderTypes.h"

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

namespace assets {
class Texture;
}
class RenderTexture;

// Property ids are the device's (interned for the whole process).
inline int PropertyToID(std::string_view name) { return render::PropertyToId(name); }

// Keywords: a bitset per draw, so toggling one costs nothing per draw and a
// variant is found by (shader, bits).
constexpr int kMaxKeywords = 256;
using KeywordSet = std::bitset<kMaxKeywords>;
// Throws std::length_error once kMaxKeywords names are taken.
int KeywordIndex(std::string_view name);
const std::string& KeywordName(int index);
std::vector<std::string> KeywordNames(const KeywordSet& set);  // in index order

// A texture a property points at: an image from a bundle or a render
// texture. A destroyed one reads as none.
class TextureRef {
 public:
  TextureRef() = default;
  TextureRef(std::shared_ptr<assets::Texture> image);
  TextureRef(std::shared_ptr<RenderTexture> target);
  const assets::Texture* image() const;
  std::shared_ptr<assets::Texture> imageShared() const { return image() ? image_.lock() : nullptr; }
  RenderTexture* renderTexture() const;
  bool IsNone() const { return !image() && !renderTexture(); }
  std::string Name() const;  // "none" when it reads as none
  bool operator==(const TextureRef& o) const;

 private:
  std::weak_ptr<assets::Texture> image_;
  std::weak_ptr<RenderTexture> target_;
};

enum class PropertyKind : std::uint8_t { Float, Int, Vector, Matrix, Texture };

struct PropertyValue {
  PropertyKind kind = PropertyKind::Float;
  Vector4 vector;  // x holds a float or an int
  Matrix4x4 matrix;
  TextureRef texture;

  static PropertyValue Float(float f) { return {PropertyKind::Float, {f, 0, 0, 0}, {}, {}}; }
  static PropertyValue Int(int i) { return {PropertyKind::Int, {static_cast<float>(i), 0, 0, 0}, {}, {}}; }
  static PropertyValue Vec(Vector4 v) { return {PropertyKind::Vector, v, {}, {}}; }
  static PropertyValue Mat(const Matrix4x4& m) { return {PropertyKind::Matrix, {}, m, {}}; }
  static PropertyValue Tex(TextureRef t) { return {PropertyKind::Texture, {}, {}, std::move(t)}; }
  // Compact text for golden dumps: "1.5", "(1,2,3,4)", "tex:Name", "mat".
  std::string Text() const;
};

// A small map from property id to value, sorted by id.
class PropertySheet {
 public:
  void Set(int id, PropertyValue value);
  const PropertyValue* Find(int id) const;
  bool Has(int id) const { return Find(id) != nullptr; }
  void Remove(int id);
  void Clear() { entries_.clear(); }
  bool empty() const { return entries_.empty(); }
  struct Entry {
    int id;
    PropertyValue value;
  };
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
};

}  // namespace engine
