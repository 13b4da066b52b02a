/*
 * Makes audio clips, animation clips and navigation meshes stored in bundles known to the engine's
 * asset decoding and then to Lua. The two clip classes hand their decoded object to the script,
 * while a navigation mesh is not handed out but installed as the current one.
 */
#include "engine/anim/AnimationAsset.h"
#include "engine/audio/AudioAsset.h"
#include "engine/nav/NavMeshAsset.h"

#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindBundleAssets(const lua::bind::Namespace& ns) {
  // Bundles decode these types once their modules have registered.
  engine::audio::RegisterAudioAssets();
  engine::anim::RegisterAnimationAssets();
  engine::nav::RegisterNavAssets();
  namespace ea = engine::assets;
  ns.Class<engine::audio::AudioClipAsset, ea::Asset>("AudioClipAsset")
      .Doc("An audio clip stored in a bundle (Ogg Vorbis or Ogg Opus, decoded when it loads)")
      .Property("clip", &engine::audio::AudioClipAsset::clip)
      .Doc(": AudioClip", "its samples; nil once its bundle was unloaded with its objects");
  ns.Class<engine::anim::AnimationClipAsset, ea::Asset>("AnimationClipAsset")
      .Doc("An animation clip stored in a bundle")
      .Property("clip", &engine::anim::AnimationClipAsset::clip)
      .Doc(": AnimationClip", "the clip, for Animation.AddClip; nil once its bundle was unloaded with its objects");
  // The mesh itself has no property here, so MakeCurrent is the one thing a script can do with it
  // through this class.
  ns.Class<engine::nav::NavMeshAsset, ea::Asset>("NavMeshAsset")
      .Doc("A baked navigation mesh stored in a bundle (one tile or a grid of tiles)")
      .Method("MakeCurrent",
              [](const engine::nav::NavMeshAsset& a) {
                // The test comes before SetCurrent so that a null mesh never replaces the one in
                // use; the path in the message tells which asset was unloaded.
                if (!a.mesh()) throw std::runtime_error("NavMeshAsset.MakeCurrent: " + a.path() + " was unloaded");
                engine::nav::NavMesh::SetCurrent(a.mesh());
              })
      .Doc("()", "makes it the mesh NavMesh's queries and agents use; an error once its bundle was unloaded");
}

}  // namespace shell::luaapi
