#include "lua/engine/Types.h"
#include "engine/ui/RectTransform.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindRectTransform(const lua::bind::Namespace& ns) {
  using engine::RectTransform;
  using engine::Vector2;
  ns.Class<RectTransform, engine::Component>("RectTransform")
      .Property("anchorMin", &RectTransform::anchorMin, &RectTransform::set_anchorMin)
      .Property("anchorMax", &RectTransform::anchorMax, &RectTransform::set_anchorMax)
      .Property("pivot", &RectTransform::pivot, &RectTransform::set_pivot)
      .Property("sizeDelta", &RectTransform::sizeDelta, &RectTransform::set_sizeDelta)
      .Property("anchoredPosition", &RectTransform::anchoredPosition, &RectTransform::set_anchoredPosition)
      .Property("rect", &RectTransform::rect)
      .Method("SetSizeWithCurrentAnchors", &RectTransform::SetSizeWithCurrentAnchors)
      // Overlay canvases: screen pixels are world space.
      .Method("ScreenPointToLocal",
              [](const RectTransform& rt, Vector2 screen) {
                auto local = rt.ScreenPointToLocal(screen, nullptr);
                return std::make_tuple(local.has_value(), local.value_or(Vector2{}));
              })
      .Method("ContainsScreenPoint", [](const RectTransform& rt, Vector2 screen) {
        return rt.ContainsScreenPoint(screen, nullptr);
      });
}

}  // namespace shell::luaapi
