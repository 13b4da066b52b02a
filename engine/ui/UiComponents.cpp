#include "engine/ui/UiComponents.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectMask.h"

#include <mutex>

namespace engine {

void RegisterUiComponents() {
  static std::once_flag once;
  std::call_once(once, [] {
    ComponentRegistry::Register<RectTransform>("RectTransform")
        .Setter("anchorMin", &RectTransform::set_anchorMin)
        .Setter("anchorMax", &RectTransform::set_anchorMax)
        .Setter("pivot", &RectTransform::set_pivot)
        .Setter("sizeDelta", &RectTransform::set_sizeDelta)
        .Setter("anchoredPosition", &RectTransform::set_anchoredPosition);
    ComponentRegistry::Register<Canvas>("Canvas")
        .Field("sortingOrder", &Canvas::sortingOrder)
        .Field("overrideSorting", &Canvas::overrideSorting)
        .Field("scaleFactor", &Canvas::scaleFactor)
        .Field("planeDistance", &Canvas::planeDistance);
    ComponentRegistry::Register<CanvasGroup>("CanvasGroup")
        .Field("alpha", &CanvasGroup::alpha)
        .Field("interactable", &CanvasGroup::interactable)
        .Field("blocksRaycasts", &CanvasGroup::blocksRaycasts)
        .Field("ignoreParentGroups", &CanvasGroup::ignoreParentGroups);
    ComponentRegistry::Register<Graphic>("Graphic").Field("raycastTarget", &Graphic::raycastTarget);
    ComponentRegistry::Register<Image>("Image")
        .Field("alphaHitTestMinimumThreshold", &Image::alphaHitTestMinimumThreshold)
        .Field("pixelsPerUnit", &Image::pixelsPerUnit);
    ComponentRegistry::Register<RawImage>("RawImage");
    ComponentRegistry::Register<RectMask>("RectMask");
  });
}

}  // namespace engine
