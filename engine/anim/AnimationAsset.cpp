/*
 * Turns animation clips into bundle payload bytes and back. The encoder and decoder walk the same
 * field order, so a change to one must be made to the other. Decoding checks each field as it is
 * read and rebuilds the clip through AddKey and SetCurve, so the usual sorting and name checks
 * apply to stored data too. RegisterAnimationAssets must run before a bundle's clip can be
 * decoded, since it puts Decode in the table that DecodeAsset consults.
 */
#include "engine/anim/AnimationAsset.h"

#include "engine/assets/ByteReader.h"

#include <cmath>

namespace engine::anim {
namespace {

// One stored key is four 4-byte floats: time, value, in slope and out slope.
constexpr std::size_t kKeyBytes = 16;

// Checked before the cast to WrapMode, so a value between the enumerators, such as 3, is refused.
bool KnownWrap(std::uint8_t v) { return v == 0 || v == 1 || v == 2 || v == 4 || v == 8; }

WrapMode ReadWrap(assets::ByteReader& r, const char* what) {
  // Taken before the read, so the error points at the field's first byte and not past it.
  std::uint64_t at = r.offset();
  std::uint8_t v = r.U8(what);
  if (!KnownWrap(v)) throw assets::ParseError(at, std::string("unknown ") + what + " " + std::to_string(v));
  return static_cast<WrapMode>(v);
}

float ReadFinite(assets::ByteReader& r, const char* what) {
  std::uint64_t at = r.offset();
  float v = r.F32(what);
  if (!std::isfinite(v)) throw assets::ParseError(at, std::string(what) + " is not a finite number");
  return v;
}

std::vector<assets::AssetPtr> Decode(const std::string& path, const std::string& name,
                                     std::vector<std::uint8_t> payload, std::string_view) {
  return {std::make_shared<AnimationClipAsset>(path, name, DecodeAnimationClipPayload(payload, name))};
}

}  // namespace

std::vector<std::uint8_t> EncodeAnimationClipPayload(const AnimationClip& clip) {
  assets::ByteWriter w;
  w.F32(clip.frameRate);
  w.U8(static_cast<std::uint8_t>(clip.wrapMode));
  w.U32(static_cast<std::uint32_t>(clip.bindings().size()));
  for (const auto& b : clip.bindings()) {
    w.Str16(b.path);
    w.Str16(PropertyName(b.property));
    w.U8(static_cast<std::uint8_t>(b.curve.preWrapMode));
    w.U8(static_cast<std::uint8_t>(b.curve.postWrapMode));
    w.U32(static_cast<std::uint32_t>(b.curve.keys().size()));
    for (const auto& k : b.curve.keys()) {
      w.F32(k.time);
      w.F32(k.value);
      w.F32(k.inTangent);
      w.F32(k.outTangent);
    }
  }
  return std::move(w.bytes());
}

std::shared_ptr<AnimationClip> DecodeAnimationClipPayload(std::span<const std::uint8_t> payload, std::string name) {
  assets::ByteReader r(payload);
  auto clip = AnimationClip::Create(std::move(name));
  std::uint64_t at = r.offset();
  clip->frameRate = ReadFinite(r, "frame rate");
  if (clip->frameRate <= 0) throw assets::ParseError(at, "frame rate must be above 0");
  clip->wrapMode = ReadWrap(r, "wrap mode");
  std::uint32_t curves = r.U32("curve count");
  for (std::uint32_t i = 0; i < curves; ++i) {
    std::string path = r.Str16("curve path");
    std::uint64_t propertyAt = r.offset();
    std::string property = r.Str16("curve property");
    AnimationCurve curve;
    curve.preWrapMode = ReadWrap(r, "pre-wrap mode");
    curve.postWrapMode = ReadWrap(r, "post-wrap mode");
    at = r.offset();
    std::uint32_t keys = r.U32("key count");
    // Dividing the remaining bytes avoids the overflow that multiplying the count could cause:
    // with 40 bytes left, at most 2 keys are accepted.
    if (keys > r.remaining() / kKeyBytes)
      throw assets::ParseError(at, "key count " + std::to_string(keys) + " exceeds the payload");
    for (std::uint32_t k = 0; k < keys; ++k) {
      Keyframe key;
      key.time = ReadFinite(r, "key time");
      key.value = ReadFinite(r, "key value");
      key.inTangent = ReadFinite(r, "key in slope");
      key.outTangent = ReadFinite(r, "key out slope");
      curve.AddKey(key);
    }
    try {
      clip->SetCurve(path, property, std::move(curve));
    } catch (const std::invalid_argument&) {
      // SetCurve's exception has no position, so it is replaced by one that points at the property
      // name.
      throw assets::ParseError(propertyAt, "no animatable property \"" + property + "\"");
    }
  }
  if (r.remaining() != 0) throw assets::ParseError(r.offset(), "bytes after the last curve");
  return clip;
}

void RegisterAnimationAssets() { assets::RegisterAssetDecoder(assets::AssetType::AnimationClip, &Decode); }

}  // namespace engine::anim
