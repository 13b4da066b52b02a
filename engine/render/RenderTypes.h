#pragma once
// Value types of the graphics device: handles, formats, render state, mesh
// data and uniform values. Free of scene types, so the scene side and the
// UI drawing build on them alike.
#include "engine/math/Matrix4x4.h"
#include "engine/math/Shapes.h"
#include "engine/math/Vector.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace engine::render {

// A device object's handle: 0 is none. Ids are never reused by a device, so a
// handle to a destroyed object stays invalid instead of naming a new one.
template <class Tag>
struct DeviceHandle {
  std::uint32_t id = 0;
  explicit operator bool() const { return id != 0; }
  bool operator==(const DeviceHandle&) const = default;
};
using TextureHandle = DeviceHandle<struct TextureTag>;
using RenderTargetHandle = DeviceHandle<struct RenderTargetTag>;  // none = the screen
using MeshHandle = DeviceHandle<struct MeshTag>;
using ProgramHandle = DeviceHandle<struct ProgramTag>;

enum class TextureFormat : std::uint8_t {
  RGBA8,
  R11G11B10F,
  RGBA16F,
  Depth16,      // sampleable depth
  Depth24,      // sampleable depth
  ShadowMap16,  // depth with compare sampling
  Alpha8,       // one coverage byte a texel, sampled as (1, 1, 1, a): glyph atlases
};
std::string_view TextureFormatName(TextureFormat f);
bool IsDepthFormat(TextureFormat f);

enum class FilterMode : std::uint8_t { Point, Bilinear };
enum class WrapMode : std::uint8_t { Clamp, Repeat };

struct SamplerState {
  FilterMode filter = FilterMode::Bilinear;
  WrapMode wrap = WrapMode::Clamp;
  bool anisotropic = false;
  bool operator==(const SamplerState&) const = default;
};

struct TextureDesc {
  int width = 0, height = 0;  // >= 1
  TextureFormat format = TextureFormat::RGBA8;
  SamplerState sampler;
  std::string name;
};

// A colour target (format RGBA8, R11G11B10F or RGBA16F; none for a depth-only
// target) with an optional depth attachment. depthBits 0, 16 or 24; with
// depthTexture the depth is a sampleable texture of depthFormat.
struct RenderTargetDesc {
  int width = 0, height = 0;  // >= 1
  std::optional<TextureFormat> color = TextureFormat::RGBA8;
  int depthBits = 0;
  bool depthTexture = false;
  TextureFormat depthFormat = TextureFormat::Depth24;  // Depth16, Depth24 or ShadowMap16
  SamplerState sampler;
  std::string name;
};

struct RectInt {
  int x = 0, y = 0, width = 0, height = 0;  // pixels, origin bottom-left
  bool operator==(const RectInt&) const = default;
};

// Blend factors by number, as materials store them in "_SrcBlend"/"_DstBlend".
enum class BlendFactor : std::uint8_t {
  Zero = 0,
  One = 1,
  DstColor = 2,
  SrcColor = 3,
  OneMinusDstColor = 4,
  SrcAlpha = 5,
  OneMinusSrcColor = 6,
  DstAlpha = 7,
  OneMinusDstAlpha = 8,
  SrcAlphaSaturate = 9,
  OneMinusSrcAlpha = 10,
};
// A stored number as a factor; unknown numbers read as One (src) semantics are
// the caller's: this returns nullopt for them.
std::optional<BlendFactor> BlendFactorFromInt(int v);
std::string_view BlendFactorName(BlendFactor f);

enum class CompareFunc : std::uint8_t { Never, Less, Equal, LEqual, Greater, NotEqual, GEqual, Always };
enum class StencilOp : std::uint8_t { Keep, Zero, Replace, IncrSat, DecrSat, Invert, IncrWrap, DecrWrap };
enum class CullMode : std::uint8_t { Off, Front, Back };

struct BlendState {
  bool enabled = false;
  BlendFactor src = BlendFactor::One, dst = BlendFactor::Zero;
  BlendFactor srcAlpha = BlendFactor::One, dstAlpha = BlendFactor::Zero;
  bool operator==(const BlendState&) const = default;
};

struct DepthState {
  bool test = true;
  CompareFunc func = CompareFunc::LEqual;
  bool write = true;
  float offsetFactor = 0, offsetUnits = 0;
  bool operator==(const DepthState&) const = default;
};

struct StencilState {
  bool enabled = false;
  CompareFunc func = CompareFunc::Always;
  std::uint8_t ref = 0, readMask = 0xff, writeMask = 0xff;
  StencilOp pass = StencilOp::Keep, fail = StencilOp::Keep, depthFail = StencilOp::Keep;
  bool operator==(const StencilState&) const = default;
};

enum ColorMaskBits : std::uint8_t { kMaskR = 1, kMaskG = 2, kMaskB = 4, kMaskA = 8, kMaskAll = 15 };

// The fixed-function state of one draw. Front faces are clockwise on screen.
struct RenderState {
  BlendState blend;
  DepthState depth;
  StencilState stencil;
  CullMode cull = CullMode::Back;
  std::uint8_t colorMask = kMaskAll;
  bool operator==(const RenderState&) const = default;
};

// Interned property names: the same name gives the same id for the whole
// process (thread-safe). Id 0 is never given out.
int PropertyToId(std::string_view name);
const std::string& PropertyName(int id);

// A uniform's value. Textures carry the sampler state they are bound with
// (none = the texture's own).
struct TextureBinding {
  TextureHandle texture;
  bool operator==(const TextureBinding&) const = default;
};
using UniformValue = std::variant<float, int, Vector4, Matrix4x4, TextureBinding>;

// Where a draw's uniforms come from: the device asks for each uniform the
// program uses, by property id. The scene side resolves its lookup order
// (property block, material, globals, shader default) behind this.
class UniformSource {
 public:
  virtual ~UniformSource() = default;
  virtual const UniformValue* Find(int propertyId) const = 0;
};

// A small flat set of values, chained to a fallback source (for per-draw
// built-ins over a material's values).
class UniformSet final : public UniformSource {
 public:
  explicit UniformSet(const UniformSource* fallback = nullptr) : fallback_(fallback) {}
  void Set(int id, UniformValue v);
  void Set(std::string_view name, UniformValue v) { Set(PropertyToId(name), std::move(v)); }
  void Clear() { values_.clear(); }
  void SetFallback(const UniformSource* f) { fallback_ = f; }
  const UniformValue* Find(int id) const override;
  const std::vector<std::pair<int, UniformValue>>& Values() const { return values_; }

 private:
  std::vector<std::pair<int, UniformValue>> values_;
  const UniformSource* fallback_;
};

// Vertex channels; each present channel has one entry per position. Index
// lists are per sub-mesh. Colours are RGBA8; uvs carry four floats (uv1 is the
// second set: lightmap coordinates, UI data).
struct MeshData {
  std::vector<Vector3> positions;
  std::vector<Vector3> normals;
  std::vector<Vector4> tangents;
  std::vector<std::array<std::uint8_t, 4>> colors;
  std::array<std::vector<Vector4>, 4> uvs;
  std::vector<std::vector<std::uint32_t>> submeshes;
};

// Attribute locations the GLSL sources use.
enum VertexAttribute : int {
  kAttrPosition = 0,
  kAttrNormal = 1,
  kAttrTangent = 2,
  kAttrColor = 3,
  kAttrUV0 = 4,
  kAttrUV1 = 5,
  kAttrUV2 = 6,
  kAttrUV3 = 7,
};

// RGBA8 pixels, rows bottom-up (row 0 is the bottom row, as GL reads them).
struct Image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  std::array<std::uint8_t, 4> At(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
  }
};

}  // namespace engine::render
