/*
 * Gathers static helpers for scripts: layer masks, navigation-mesh and physics queries, image
 * decoding and encoding, notifications, animation states and a few engine actions. Functions whose
 * parameters already fit are registered directly, while lambdas convert arguments, choose an
 * overload or turn a missing object into an error. The image work goes to free functions in
 * luautil, not to LuaUtils itself. Masks built here can be passed on to RaycastHitRay, whose
 * result is the record that BindRaycastHit registers.
 */
#include "shell/luautil/LuaUtils.h"

#include "engine/anim/Animation.h"
#include "engine/core/GameObject.h"

#include "shell/luautil/Images.h"

#include "shell/luaapi/PhysicsTypes.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

// The two navigation sampling functions report a miss by returning the position they were given,
// so a script cannot tell a miss from a point that already lay on the mesh. NavMeshRaycast is
// similar: getting position1 back can mean that there is no mesh.
void BindLuaUtils(const lua::bind::Namespace& ns) {
  using luautil::LuaUtils;
  // Layer numbers wrap at 32, so for LeftOperation {33, 1} gives 2, as both entries name bit 1.
  // RLeftOperation treats its first entry differently, as a finished mask: {7, 1} takes 7, clears
  // bit 1 (value 2) and gives 5.
  ns.Class<LuaUtils>("LuaUtils")
      .Doc(
          "Static script utilities: layer masks, navigation-mesh and physics queries, player images, local "
          "notifications, animation states")
      .Static("GetAnimatorState",
              [](engine::anim::Animation* anim, const std::string& name) {
                // A nil or destroyed animation arrives here as a null pointer. It has to be caught
                // before the call below uses it, and the exception reaches the script as an error.
                if (!anim) throw std::invalid_argument("LuaUtils.GetAnimatorState: no animation");
                // A name without a state is not an error: the script gets nil and has to test for
                // it.
                return anim->GetState(name);
              })
      .Doc("(anim: Animation, name: string) -> AnimationState?",
           "the animation's state of that name, or nil when it has none; a nil or destroyed animation is an error")
      .Static("LeftOperation", [](std::vector<std::int32_t> layers) { return LuaUtils::LeftOperation(layers); })
      .Doc("(layers: table) -> integer",
           "a layer mask: the OR of 1 << (layer % 32) for every layer number in the sequence ({0, 5} gives 33, -1 "
           "is bit 31); an empty table is an error")
      .Static("RLeftOperation", [](std::vector<std::int32_t> layers) { return LuaUtils::RLeftOperation(layers); })
      .Doc("(layers: table) -> integer",
           "not a shift: the first entry is a mask, returned with the bit of every following layer number (% 32) "
           "cleared ({33, 5} gives 1); an empty table is an error")
      .Static<&LuaUtils::NavMeshSamplePosition>("NavMeshSamplePosition")
      .Doc("(position: Vector3, layerMask: integer) -> Vector3",
           "the nearest point of the current navigation mesh within 4 units, else within 50, else position "
           "unchanged (also without a mesh); layerMask is the area mask (-1 every area)")
      .Static<&LuaUtils::NavMeshSampleLongPosition>("NavMeshSampleLongPosition")
      .Doc("(position: Vector3, layerMask: integer) -> Vector3",
           "the nearest navigation-mesh point within 300 units, else position unchanged; layerMask is the area "
           "mask")
      .Static<&LuaUtils::NavMeshRaycast>("NavMeshRaycast")
      .Doc("(position1: Vector3, position2: Vector3, layerMask: integer) -> Vector3",
           "not a physics ray: where a straight walk on the navigation mesh from position1 toward position2 stops "
           "(at the first edge, else position2); position1 without a mesh or when position1 is off the mesh")
      .Static("RaycastHitRay", [](const engine::Ray& ray, float distance,
                                  int layerMask) { return LuaUtils::RaycastHitRay(ray, distance, layerMask); })
      .Static("RaycastHitRay",
              [](engine::Vector3 start, engine::Vector3 direction, int layerMask, float distance) {
                // This form takes the mask before the distance, the ray form above the distance
                // before the mask. Both are numbers, so a swap can go unnoticed: distance 100 and
                // mask 1 in the wrong order search only 1 unit, on layers 2, 5 and 6 (4 + 32 +
                // 64).
                return LuaUtils::RaycastHitRay(start, direction, layerMask, distance);
              })
      .Doc(
          "(ray: Ray, distance: number, layerMask: integer) -> RaycastHit | (start: Vector3, direction: Vector3, "
          "layerMask: integer, distance: number) -> RaycastHit",
          "the closest physics hit up to distance (at most 100000) on the layers of layerMask, triggers included "
          "unless Physics.queriesHitTriggers is off; note the two forms order distance and mask differently. "
          "Never nil: no hit gives a record whose collider is nil")
      .Static("LoadWWWImage", [](std::span<const std::uint8_t> bytes) { return luautil::LoadWWWImage(bytes); })
      .Doc("(bytes: string) -> Sprite",
           "decodes PNG or JPEG bytes into a new unreadable texture and a sprite over all of it (pivot at its "
           "centre, 100 pixels per unit); more than 8192 a side or 32 Mpixel is refused from the header (\"image "
           "too large (W×H)\"), undecodable bytes are an error")
      .Static("LoadImage",
              [](std::span<const std::uint8_t> bytes, int iW, int iH) { return luautil::LoadImage(bytes, iW, iH); })
      .Doc("(bytes: string, iW: integer, iH: integer) -> Texture2D",
           "decodes PNG or JPEG bytes into a new texture of the image's own size (iW and iH are ignored); not "
           "readable (GetPngByte refuses it); the same size limits and errors as LoadWWWImage")
      .Static("GetPngByte",
              [](const std::shared_ptr<engine::assets::Texture>& img) {
                // The shared pointer can be empty, and the next step dereferences it, so the test
                // must come first.
                if (!img) throw std::invalid_argument("GetPngByte: no texture");
                auto png = luautil::GetPngByte(*img);
                // Building the string from a range keeps its full length. PNG data contains zero
                // bytes, at which a string built from a bare character pointer would end.
                return std::string(png.begin(), png.end());
              })
      .Doc("(img: Texture) -> string",
           "the texture as RGBA PNG bytes; \"texture is not readable\" for textures made by LoadImage or "
           "LoadWWWImage and for one whose bundle was unloaded")
      .Static("AddNotificationMessage", &LuaUtils::AddNotificationMessage)
      .Doc("(id: integer, week: integer, time: string, title: string, content: string)",
           "the same as TotalManager.AddNotificationMessage: a local notification at time \"H:M\" on weekday "
           "week (0 Sunday .. 6, -1 every day); an id already registered keeps its first values")
      .Static("GetAndroidExternalStoragePath", &LuaUtils::GetAndroidExternalStoragePath)
      .Doc("(type: string) -> string",
           "Android only: the path of a public external-storage folder by its platform name; on every other "
           "platform (this desktop build included) an error")
      .Static("ClickButton", &LuaUtils::ClickButton)
      .Doc("(go: GameObject)",
           "sends a submit event, then a pointer-click event, to go itself (not its parents), each with fresh "
           "event data of the current UI event system; an error when there is none")
      .Static("UnloadUnusedAssets", &LuaUtils::UnloadUnusedAssets)
      .Doc("(forceGC: boolean)",
           "starts the unused-asset pass on the host object: at the end of the frame it unloads what nothing "
           "references and, with forceGC, runs a full collection of the scripts' heap; one pass at a time");
}

}  // namespace shell::luaapi
