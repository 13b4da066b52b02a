#include "lua/engine/Types.h"
#include "engine/ui/Image.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindImage(const lua::bind::Namespace& ns) {
  using engine::Image;
  ns.Class<Image, engine::Graphic>("Image")
      .Property("type", [](Image& i) { return static_cast<int>(i.type()); },
                [](Image& i, int t) {
                  if (t < 0 || t > 3) throw std::invalid_argument("Image.type: " + std::to_string(t) + " is not a type");
                  i.set_type(static_cast<Image::Type>(t));
                })
      .Property("fillAmount", &Image::fillAmount, &Image::set_fillAmount)
      .Property("fillOrigin", &Image::fillOrigin, &Image::set_fillOrigin)
      .Property("preserveAspect", &Image::preserveAspect, &Image::set_preserveAspect)
      .Property("alphaHitTestMinimumThreshold", &Image::alphaHitTestMinimumThreshold)
      .Method("SetNativeSize", &Image::SetNativeSize);
}

}  // namespace shell::luaapi
