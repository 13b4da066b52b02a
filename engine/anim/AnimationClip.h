#pragma once
// A clip: float curves bound to transform properties of the animated object
// or of a child by path ("" the object itself, "Arm/Hand" below it).
#include "engine/anim/AnimationCurve.h"

#include <memory>
#include <string>
#include <vector>

namespace engine {
class Transform;
}

namespace engine::anim {

// The properties a curve can drive.
enum class Property { PositionX, PositionY, PositionZ, ScaleX, ScaleY, ScaleZ, EulerX, EulerY, EulerZ };
// "localPosition.x" and the like, as SetCurve takes them.
const char* PropertyName(Property property);

class AnimationClip {
 public:
  struct Binding {
    std::string path;
    Property property;
    AnimationCurve curve;
  };

  explicit AnimationClip(std::string name = {}) : name_(std::move(name)) {}
  static std::shared_ptr<AnimationClip> Create(std::string name) {
    return std::make_shared<AnimationClip>(std::move(name));
  }

  const std::string& name() const { return name_; }
  void set_name(std::string n) { name_ = std::move(n); }
  // property: "localPosition.x", "localScale.y", "localEulerAngles.z" and the
  // like; anything else throws std::invalid_argument naming it. A second
  // curve for the same path and property replaces the first.
  void SetCurve(const std::string& path, const std::string& property, AnimationCurve curve);
  void ClearCurves() { bindings_.clear(); }
  const std::vector<Binding>& bindings() const { return bindings_; }
  // The time of the last key of any curve.
  float length() const;

  float frameRate = 60;
  WrapMode wrapMode = WrapMode::Default;  // what states of this clip use unless told otherwise

 private:
  std::string name_;
  std::vector<Binding> bindings_;
};

}  // namespace engine::anim
