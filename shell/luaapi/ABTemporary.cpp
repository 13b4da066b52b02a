/*
 * Lets a script keep a changing set of bundles tagged by naming the complete set each time, not
 * the additions. After holding a and b, a Temporary call with b and c tags c, releases a and
 * leaves b held; Destroy then releases b and c.
 */
#include "shell/assets/DownLoader.h"

#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindABTemporary(const lua::bind::Namespace& ns) {
  ns.Class<ABTemporary>("ABTemporary")
      .Doc("Holds one owner tag on a changing set of bundles (and their dependencies)")
      .Constructor([](std::string sign) { return std::make_shared<ABTemporary>(std::move(sign)); })
      .Doc("(sign: string) -> ABTemporary", "a holder for that tag, holding nothing yet")
      .Method("Temporary", &ABTemporary::Temporary)
      .Doc("(paths: table)",
           "holds exactly these bundles now: tags the new ones, releases the tag from those no "
           "longer listed")
      .Method("Destroy", &ABTemporary::Destroy)
      .Doc("()", "releases the tag from everything it holds");
}

}  // namespace shell::luaapi
