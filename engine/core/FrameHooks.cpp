#include "engine/core/FrameHooks.h"

#include "engine/core/Log.h"

#include <vector>

namespace engine {
namespace {
struct Hook {
  int id;
  FramePhase phase;
  std::function<void()> fn;
};
std::vector<Hook>& Hooks() {
  static std::vector<Hook> hooks;
  return hooks;
}
int g_nextId = 1;
}  // namespace

int AddFrameHook(FramePhase phase, std::function<void()> hook) {
  int id = g_nextId++;
  Hooks().push_back({id, phase, std::move(hook)});
  return id;
}

void RemoveFrameHook(int id) {
  std::erase_if(Hooks(), [id](const Hook& h) { return h.id == id; });
}

void RunFrameHooks(FramePhase phase) {
  auto hooks = Hooks();  // a hook may add or remove hooks
  for (auto& h : hooks) {
    if (h.phase != phase) continue;
    try {
      h.fn();
    } catch (...) {
      Log::CurrentException("frame hook");
    }
  }
}

}  // namespace engine
