/*
 * Keeps one list of hooks for all phases and runs those of the phase asked for. A hook may add or
 * remove hooks while the list is being walked: removal then just marks the entry, and the
 * outermost run erases it.
 */
#include "engine/core/FrameHooks.h"

#include "engine/core/Log.h"
#include "engine/core/RuntimeParts.h"

#include <memory>
#include <vector>

namespace engine {
namespace {
using Registry = detail::HookRegistry;
using Hook = Registry::Hook;
Registry& R() { return detail::Parts().hooks; }
}  // namespace

int AddFrameHook(FramePhase phase, std::function<void()> hook) {
  Registry& r = R();
  int id = r.nextId++;
  r.hooks.push_back({id, phase, std::make_shared<const std::function<void()>>(std::move(hook))});
  return id;
}

int AddFrameHookOnce(const void* key, FramePhase phase, std::function<void()> hook) {
  Registry& r = R();
  // The phase isn't compared, so a repeated key returns the first id and drops the new hook.
  for (auto& h : r.hooks)
    if (h.key == key && !h.removed) return h.id;
  int id = AddFrameHook(phase, std::move(hook));
  r.hooks.back().key = key;
  return id;
}

void RemoveFrameHook(int id) {
  Registry& r = R();
  for (auto& h : r.hooks)
    if (h.id == id) h.removed = true;
  r.dirty = true;
  if (!r.running) {
    std::erase_if(r.hooks, [](const Hook& h) { return h.removed; });
    r.dirty = false;
  }
}

void RunFrameHooks(FramePhase phase) {
  Registry& r = R();
  ++r.running;
  // Hooks added during the run wait for the next one. Indexes stay valid because nothing is erased
  // while running is above zero.
  const size_t n = r.hooks.size();
  for (size_t i = 0; i < n; ++i) {
    if (r.hooks[i].removed || r.hooks[i].phase != phase) continue;
    // Held: the hook may add hooks (moving the vector) or remove itself.
    auto fn = r.hooks[i].fn;
    Log::Guarded("frame hook", *fn);
  }
  if (--r.running == 0 && r.dirty) {
    std::erase_if(r.hooks, [](const Hook& h) { return h.removed; });
    r.dirty = false;
  }
}

}  // namespace engine
