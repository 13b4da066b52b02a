/*
 * Binds the common base of the interactive controls, so that sliders and scrollbars get the
 * enabled switch and the state colours from one place. A script writes interactable for this
 * control alone, then asks IsInteractable for the combined result, which also depends on the
 * canvas groups above.
 */
#include "engine/ui/Selectable.h"
#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindSelectable(const lua::bind::Namespace& ns) {
  using engine::Selectable;
  // The two can differ: with interactable true inside a canvas group that is switched off,
  // IsInteractable still answers false, so test the method before acting for the user.
  ns.Class<Selectable, engine::Behaviour>("Selectable")
      .Doc("The base of the interactive controls: an interactable switch and a target graphic tinted by state")
      .Property("interactable", &Selectable::interactable, &Selectable::set_interactable)
      .Doc(": boolean", "false: the control ignores input and shows its disabled colour (default true)")
      .Method("IsInteractable", &Selectable::IsInteractable)
      .Doc("() -> boolean", "interactable here and in every canvas group above, and enabled")
      .Property(
          "targetGraphic", [](Selectable& s) { return s.targetGraphic(); },
          [](Selectable& s, engine::Graphic* g) { s.set_targetGraphic(g); })
      .Doc(": Graphic?", "the graphic tinted by the control's state (none by default)")
      .Property("normalColor", &Selectable::normalColor)
      .Doc(": Color", "the target graphic's colour at rest (default white)")
      .Property("highlightedColor", &Selectable::highlightedColor)
      .Doc(": Color", "the colour while the pointer is over it")
      .Property("pressedColor", &Selectable::pressedColor)
      .Doc(": Color", "the colour while pressed")
      .Property("disabledColor", &Selectable::disabledColor)
      .Doc(": Color", "the colour while not interactable");
}

}  // namespace shell::luaapi
