/*
 * Binds the UI component types to the string names under which ComponentRegistry knows them,
 * together with the properties that can be reached by name. Each chain starts with Register and
 * adds a property with Setter, for a member function, or Field, for a data member. The strings are
 * the contract with templates: a C++ member can be renamed freely, but a changed string no longer
 * matches data that uses the old one.
 */
#include "engine/ui/UiComponents.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Layout.h"
#include "engine/ui/Mask.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Toggle.h"

#include <mutex>

namespace engine {

// The flag makes repeated calls do nothing, and a thread that calls while the first call is still
// running waits for it to finish. Should a registration throw, the flag stays unset and the next
// call runs the whole list again from the top.
void RegisterUiComponents() {
  static std::once_flag once;
  std::call_once(once, [] {
    // These properties are bound to setters, so a write by name runs the same code as a write from
    // C++, which a Field binding would bypass.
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
    ComponentRegistry::Register<Mask>("Mask").Field("showMaskGraphic", &Mask::showMaskGraphic);
    // The names on the left differ from the members here: minWidth reaches minWidthValue and
    // layoutPriority reaches priority. Keep the pairs matched when adding one.
    ComponentRegistry::Register<LayoutElement>("LayoutElement")
        .Field("ignoreLayout", &LayoutElement::ignoreLayout)
        .Field("minWidth", &LayoutElement::minWidthValue)
        .Field("minHeight", &LayoutElement::minHeightValue)
        .Field("preferredWidth", &LayoutElement::preferredWidthValue)
        .Field("preferredHeight", &LayoutElement::preferredHeightValue)
        .Field("flexibleWidth", &LayoutElement::flexibleWidthValue)
        .Field("flexibleHeight", &LayoutElement::flexibleHeightValue)
        .Field("layoutPriority", &LayoutElement::priority);
    ComponentRegistry::Register<HorizontalLayoutGroup>("HorizontalLayoutGroup");
    ComponentRegistry::Register<VerticalLayoutGroup>("VerticalLayoutGroup");
    ComponentRegistry::Register<GridLayoutGroup>("GridLayoutGroup")
        .Field("cellSize", &GridLayoutGroup::cellSize)
        .Field("spacing", &GridLayoutGroup::spacing)
        .Field("constraintCount", &GridLayoutGroup::constraintCount);
    ComponentRegistry::Register<ContentSizeFitter>("ContentSizeFitter");
    // Registered by type name alone. The on state and the group are private and change through
    // set_isOn and set_group, which also update the group and the graphic, so neither can be bound
    // as a Field.
    ComponentRegistry::Register<Toggle>("Toggle");
    ComponentRegistry::Register<ToggleGroup>("ToggleGroup").Field("allowSwitchOff", &ToggleGroup::allowSwitchOff);
    ComponentRegistry::Register<Slider>("Slider");
    ComponentRegistry::Register<Scrollbar>("Scrollbar");
    ComponentRegistry::Register<ScrollRect>("ScrollRect")
        .Field("horizontal", &ScrollRect::horizontal)
        .Field("vertical", &ScrollRect::vertical)
        .Field("elasticity", &ScrollRect::elasticity)
        .Field("inertia", &ScrollRect::inertia)
        .Field("decelerationRate", &ScrollRect::decelerationRate)
        .Field("scrollSensitivity", &ScrollRect::scrollSensitivity);
    ComponentRegistry::Register<Dropdown>("Dropdown");
    ComponentRegistry::Register<InputField>("InputField")
        .Field("characterLimit", &InputField::characterLimit)
        .Field("readOnly", &InputField::readOnly);
  });
}

}  // namespace engine
