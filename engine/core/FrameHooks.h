#pragma once
// Engine services that must run at a fixed point of every frame (the web
// layer's transfers, the socket's delivery) hook in here; the frame loop
// calls each phase's hooks in the order they were added.
#include <functional>

namespace engine {

enum class FramePhase {
  Early,        // after notices and queued cross-thread work, before input
  Input,        // reading input
  FixedStep,    // after each FixedUpdate pass (physics)
  AfterUpdate,  // after Update, before routines resume
  Tweens,       // after routines, before LateUpdate
  AfterLateUpdate,
  Render,      // cameras, in depth order
  EndOfFrame,  // after end-of-frame routines, before deferred destroys
};

int AddFrameHook(FramePhase phase, std::function<void()> hook);
// Adds the hook unless the current runtime already has one added with this
// key (a service's own hook, once per runtime). Returns the hook's id.
int AddFrameHookOnce(const void* key, FramePhase phase, std::function<void()> hook);
void RemoveFrameHook(int id);
void RunFrameHooks(FramePhase phase);

}  // namespace engine
