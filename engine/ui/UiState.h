#pragma once
// UI state that belongs to a runtime: the canvases, the event systems, the
// graphic rebuild and layout queues (and, in engine/ui/text, the default
// glyph atlas). Each runtime gets its own on first use, held by a service
// that goes when the runtime stops, so a fresh runtime starts with a clean
// UI. With no runtime one process-wide copy serves. Main thread only.
#include "engine/core/Object.h"
#include "engine/core/RuntimeLocal.h"

#include <vector>

namespace engine {

class Canvas;
class EventSystem;
class Graphic;
class RectTransform;

struct UiState {
  std::vector<Canvas*> canvases;  // enabled ones, in enabling order
  std::vector<EventSystem*> eventSystems;
  std::vector<Handle<Graphic>> rebuildQueue;
  std::vector<Handle<RectTransform>> layoutQueue, layoutRunning;
  bool inLayoutPass = false;
};

// The current runtime's UI state.
UiState& CurrentUiState();

}  // namespace engine
