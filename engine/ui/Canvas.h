#pragma once
// Canvases root a UI tree; canvas groups fade and gate a subtree.
#include "engine/core/Behaviour.h"
#include "engine/ui/RectTransform.h"

namespace engine {

enum class RenderMode { ScreenSpaceOverlay = 0, ScreenSpaceCamera = 1, WorldSpace = 2 };

class Canvas : public Behaviour, public UiElement {
 public:
  UiRole uiRole() const override { return UiRole::Canvas; }
  const char* TypeName() const override { return "Canvas"; }

  RenderMode renderMode = RenderMode::ScreenSpaceOverlay;
  UICamera* worldCamera = nullptr;  // camera and world canvases; none: treated as overlay
  float planeDistance = 100;
  int sortingOrder = 0;
  // A nested canvas sorts by its own order only with this set; otherwise it
  // draws (and is hit) within its parent canvas.
  bool overrideSorting = false;
  // Reference resolution scaling (0 ref size: scaleFactor as set).
  Vector2 referenceResolution{0, 0};
  float matchWidthOrHeight = 0;  // 0 width, 1 height, logarithmic between
  float scaleFactor = 1;

  // The outermost canvas above (or this one).
  Canvas* rootCanvas();
  bool isRootCanvas() const;
  // The order this canvas sorts by: its own when root or overriding, else its parent canvas's.
  int effectiveSortingOrder();
  // The camera events are cast through: null for overlay.
  const UICamera* eventCamera();

  // Fits a root overlay canvas to a screen: the rect covers the screen in
  // canvas units, scaled by the reference-resolution rule.
  void FitToScreen(Vector2 screenSize);

  // Every enabled canvas on an active object, in creation order.
  static const std::vector<Canvas*>& All();

  void OnEnable() override;
  void OnDisable() override;
};

class CanvasGroup : public Behaviour, public UiElement {
 public:
  UiRole uiRole() const override { return UiRole::Group; }
  const char* TypeName() const override { return "CanvasGroup"; }
  float alpha = 1;
  bool interactable = true;
  bool blocksRaycasts = true;
  bool ignoreParentGroups = false;
};

// Effective values for an object, combining the enabled groups up to the
// first that ignores its parents.
float GroupAlpha(const GameObject& go);
bool GroupBlocksRaycasts(const GameObject& go);
bool GroupInteractable(const GameObject& go);

}  // namespace engine
