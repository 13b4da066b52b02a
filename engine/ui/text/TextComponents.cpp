/*
 * Registers the UI components and then the Text component under the name "Text", pairing each
 * property name with the setter that applies it, all inside one call_once block.
 */
#include "engine/ui/text/TextComponents.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/ui/UiComponents.h"
#include "engine/ui/text/Text.h"

#include <mutex>

namespace engine {

void RegisterTextComponents() {
  // Later or simultaneous calls return once the first has finished. If a registration throws,
  // call_once leaves the flag unset, so the next call runs the whole block again.
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterUiComponents();
    ComponentRegistry::Register<Text>("Text")
        .Setter("text", &Text::set_text)
        .Setter("fontSize", &Text::set_fontSize)
        .Setter("fontStyle", &Text::set_fontStyle)
        .Setter("alignment", &Text::set_alignment)
        .Setter("lineSpacing", &Text::set_lineSpacing)
        .Setter("supportRichText", &Text::set_supportRichText)
        .Setter("horizontalOverflow", &Text::set_horizontalOverflow)
        .Setter("verticalOverflow", &Text::set_verticalOverflow)
        .Setter("resizeTextForBestFit", &Text::set_resizeTextForBestFit)
        .Setter("resizeTextMinSize", &Text::set_resizeTextMinSize)
        .Setter("resizeTextMaxSize", &Text::set_resizeTextMaxSize)
        .Setter("color", static_cast<void (Text::*)(Color)>(&Text::set_color));
  });
}

}  // namespace engine
