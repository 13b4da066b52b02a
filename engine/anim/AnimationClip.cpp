/*
 * Holds a clip's curves as a flat list of bindings, one per pair of path and property. One name
 * table serves both directions, so a name given by PropertyName is accepted again by SetCurve.
 */
#include "engine/anim/AnimationClip.h"

#include <algorithm>
#include <stdexcept>

namespace engine::anim {
namespace {

const std::pair<const char*, Property> kNames[] = {
    {"localPosition.x", Property::PositionX}, {"localPosition.y", Property::PositionY},
    {"localPosition.z", Property::PositionZ}, {"localScale.x", Property::ScaleX},
    {"localScale.y", Property::ScaleY},       {"localScale.z", Property::ScaleZ},
    {"localEulerAngles.x", Property::EulerX}, {"localEulerAngles.y", Property::EulerY},
    {"localEulerAngles.z", Property::EulerZ}};

Property Parse(const std::string& p) {
  for (auto& [name, prop] : kNames)
    if (p == name) return prop;
  throw std::invalid_argument("AnimationClip.SetCurve: no animatable property \"" + p + "\"");
}

}  // namespace

const char* PropertyName(Property property) {
  for (auto& [name, prop] : kNames)
    if (prop == property) return name;
  // Reached only for a value outside the table; SetCurve refuses this text.
  return "?";
}

void AnimationClip::SetCurve(const std::string& path, const std::string& property, AnimationCurve curve) {
  // Parsed first, so an unknown name throws before any binding changes.
  Property prop = Parse(property);
  for (auto& b : bindings_)
    if (b.path == path && b.property == prop) {
      b.curve = std::move(curve);
      return;
    }
  bindings_.push_back({path, prop, std::move(curve)});
}

float AnimationClip::length() const {
  float end = 0;
  for (const auto& b : bindings_)
    if (!b.curve.keys().empty()) end = std::max(end, b.curve.keys().back().time);
  return end;
}

}  // namespace engine::anim
