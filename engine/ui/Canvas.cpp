/*
 * Tracks the enabled canvases, works out which canvas, sorting order and camera govern a nested
 * one, and fits a canvas to the screen. Enabling and disabling edit the registry in the current UI
 * state and then call TouchUi. The lookups climb from canvas to parent canvas, while the group
 * functions climb every ancestor object through one shared walk.
 */
#include "engine/ui/Canvas.h"

#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/ui/UiState.h"

#include <algorithm>
#include <cmath>

namespace engine {
namespace {
std::vector<Canvas*>& Registry() { return CurrentUiState().canvases; }

Canvas* ParentCanvas(const Canvas& c) {
  Transform* p = c.transform()->parent();
  return p ? p->gameObject()->GetComponentInParent<Canvas>() : nullptr;
}

// Calls f on enabled groups from go upwards until f returns false. ignoreParentGroups ends the
// climb only after its whole object is visited, so other groups on that object still count.
template <class F>
void ForGroups(const GameObject& go, F&& f) {
  for (const Transform* t = go.transform(); t; t = t->parent()) {
    bool stop = false;
    for (auto* g : t->gameObject()->GetComponents<CanvasGroup>()) {
      if (!g->isActiveAndEnabled()) continue;
      if (!f(*g)) return;
      stop = stop || g->ignoreParentGroups;
    }
    if (stop) return;
  }
}
}  // namespace

const std::vector<Canvas*>& Canvas::All() { return Registry(); }
void Canvas::OnEnable() {
  Registry().push_back(this);
  TouchUi();
}
void Canvas::OnDisable() {
  std::erase(Registry(), this);
  TouchUi();
}

Canvas* Canvas::rootCanvas() {
  Canvas* c = this;
  while (Canvas* p = ParentCanvas(*c)) c = p;
  return c;
}

bool Canvas::isRootCanvas() const { return ParentCanvas(*this) == nullptr; }

// A canvas with order 5 that does not override, inside an overriding one with order 3, yields 3.
int Canvas::effectiveSortingOrder() {
  Canvas* c = this;
  while (!c->overrideSorting) {
    Canvas* p = ParentCanvas(*c);
    if (!p) break;
    c = p;
  }
  return c->sortingOrder;
}

const UICamera* Canvas::eventCamera() {
  Canvas* root = rootCanvas();
  return root->renderMode == RenderMode::ScreenSpaceOverlay ? nullptr : root->worldCamera;
}

void Canvas::FitToScreen(Vector2 screen) {
  // Reference 100x100 on a 400x100 screen gives w = 2 and h = 0; a match of 0.5 makes the scale
  // 2^1 = 2, and the rect 200x50 units.
  if (referenceResolution.x > 0 && referenceResolution.y > 0) {
    float w = std::log2(screen.x / referenceResolution.x);
    float h = std::log2(screen.y / referenceResolution.y);
    scaleFactor = std::pow(2.0f, w + (h - w) * std::clamp(matchWidthOrHeight, 0.0f, 1.0f));
  }
  // Negated so that NaN, as a zero-sized screen can produce, also falls back to 1.
  if (!(scaleFactor > 0)) scaleFactor = 1;
  auto* rt = gameObject()->GetComponent<RectTransform>();
  if (!rt) rt = gameObject()->AddComponent<RectTransform>();
  Transform* t = transform();
  const Vector2 size{screen.x / scaleFactor, screen.y / scaleFactor};
  const Vector3 centre{screen.x / 2, screen.y / 2, 0};
  // Fitting again to the same screen changes nothing: re-placing the tree
  // would put every node back at its anchored position, undoing moves made
  // on its transform (tweens) since.
  auto same = [](Vector2 a, Vector2 b) { return a.x == b.x && a.y == b.y; };
  Vector3 s = t->localScale(), p = t->localPosition();
  if (same(rt->anchorMin(), {0, 0}) && same(rt->anchorMax(), {0, 0}) && same(rt->pivot(), {0.5f, 0.5f}) &&
      same(rt->sizeDelta(), size) && s.x == scaleFactor && s.y == scaleFactor && s.z == scaleFactor &&
      p.x == centre.x && p.y == centre.y && p.z == centre.z)
    return;
  rt->set_anchorMin({0, 0});
  rt->set_anchorMax({0, 0});
  rt->set_pivot({0.5f, 0.5f});
  t->set_localScale({scaleFactor, scaleFactor, scaleFactor});
  rt->set_sizeDelta(size);
  t->set_localPosition(centre);
}

// Alphas multiply: 0.5 inside 0.5 gives 0.25, and no groups give 1.
float GroupAlpha(const GameObject& go) {
  float a = 1;
  ForGroups(go, [&](const CanvasGroup& g) {
    a *= g.alpha;
    return true;
  });
  return a;
}

// One false on the climb settles the answer; without groups it is true.
bool GroupBlocksRaycasts(const GameObject& go) {
  bool blocks = true;
  ForGroups(go, [&](const CanvasGroup& g) {
    blocks = g.blocksRaycasts;
    return blocks;
  });
  return blocks;
}

bool GroupInteractable(const GameObject& go) {
  bool ok = true;
  ForGroups(go, [&](const CanvasGroup& g) {
    ok = g.interactable;
    return ok;
  });
  return ok;
}

}  // namespace engine
