#pragma once
// A component with the frame hooks. Hooks are called by the frame loop in
// the documented order; an exception escaping a hook is logged and the frame
// goes on.
#include "engine/core/Component.h"
#include "engine/core/Routine.h"

namespace engine {

class Camera;
class Collider;

class Behaviour : public Component {
 public:
  Behaviour() = default;
  Behaviour(const Behaviour& other) : Component(other), enabled_(other.enabled_) {}
  ~Behaviour() override;

  bool enabled() const { return enabled_; }
  void set_enabled(bool value);
  bool isActiveAndEnabled() const;

  const char* TypeName() const override { return "Behaviour"; }

  // Runs the routine at once up to its first suspension; it then resumes in
  // the frame loop until it ends or this behaviour is destroyed.
  RoutineRef StartRoutine(Routine routine);
  void StopRoutine(const RoutineRef& routine);
  void StopAllRoutines();

  // Hooks.
  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void FixedUpdate() {}
  virtual void Update() {}
  virtual void LateUpdate() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  virtual void OnTransformParentChanged() {}
  virtual void OnWillRenderObject(Camera&) {}
  virtual void OnTriggerEnter(Collider&) {}
  virtual void OnTriggerStay(Collider&) {}
  virtual void OnTriggerExit(Collider&) {}
  virtual void OnApplicationFocus(bool) {}
  virtual void OnApplicationPause(bool) {}
  virtual void OnApplicationQuit() {}

 private:
  friend class World;
  friend class GameObject;
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool startQueued_ = false;
  bool enableCalled_ = false;  // OnEnable ran and OnDisable has not yet
  bool objectActive_ = false;  // the object's activeInHierarchy, kept here for the frame loop
  std::size_t listIndex_ = static_cast<std::size_t>(-1);
};

}  // namespace engine
