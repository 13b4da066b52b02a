/*
 * Lets scripts choose, for each axis, whether a UI node takes its size from its content. The modes
 * cross to Lua as plain integers, so the setters check the number before it becomes an enum value
 * and then ask for a new layout.
 */
#include "engine/ui/Layout.h"
#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"
#include "shell/luaapi/UiControlTypes.h"

namespace shell::luaapi {

void BindContentSizeFitter(const lua::bind::Namespace& ns) {
  using engine::ContentSizeFitter;
  using Mode = ContentSizeFitter::FitMode;
  ns.Class<ContentSizeFitter, engine::Behaviour>("ContentSizeFitter")
      .Doc("Sizes its own node to what its content asks for, per axis, in the layout pass")
      .Property(
          "horizontalFit", [](ContentSizeFitter& f) { return static_cast<int>(f.horizontalFit); },
          [](ContentSizeFitter& f, int m) {
            // The 2 is the highest mode number, and the text names the property for the error. The
            // check comes first, so a refused number leaves the old mode in place.
            f.horizontalFit = CheckedChoice<Mode>(m, 2, "ContentSizeFitter.horizontalFit");
            // Writing the field does not by itself tell the layout system anything, so the fitter
            // must be marked dirty after the new mode is stored.
            f.SetDirty();
          })
      .Doc(": integer", "0 unconstrained (default), 1 the minimum width, 2 the preferred width")
      .Property(
          "verticalFit", [](ContentSizeFitter& f) { return static_cast<int>(f.verticalFit); },
          [](ContentSizeFitter& f, int m) {
            f.verticalFit = CheckedChoice<Mode>(m, 2, "ContentSizeFitter.verticalFit");
            f.SetDirty();
          })
      .Doc(": integer", "0 unconstrained (default), 1 the minimum height, 2 the preferred height");
}

}  // namespace shell::luaapi
