/*
 * Makes the bundle registry callable from Lua. A script fetches the one instance with GetInstance
 * and calls the loading and releasing methods on it, while the path and hash helpers are static
 * and need no instance. Loading and releasing are tied together by the owner tag: the tag under
 * which GetAsset, GetAssetByName or GetDownLoader loaded a bundle is the one that UnLoadAsset or
 * UnLoad has to name later.
 */
#include "shell/assets/ABDLManager.h"

#include "lua/bind/Stack.h"
#include "lua/engine/List.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

// Methods whose C++ form suits Lua are bound by member pointer. Lambdas cover the rest: optional
// arguments, returned references, overloads and a result that needs wrapping. The signatures in
// the Doc strings are plain text, so a changed parameter has to be repeated there by hand.
void BindABDLManager(const lua::bind::Namespace& ns) {
  using M = ABDLManager;
  using lua::bind::Unowned;
  // The instance and the loaders are C++ references to objects the registry keeps, so they go out
  // through Unowned as borrowed pointers, and dropping one in Lua must not delete it. UnLoadAsset
  // is entered twice under one name, for a single path and for a table of paths, and one Doc
  // describes both.
  ns.Class<M>("ABDLManager")
      .Doc(
          "The registry of bundles: the dependency list, hashed file names, one DownLoader per bundle name, "
          "release by owner tag")
      .Static("GetInstance", [] { return Unowned(&M::GetInstance()); })
      .Doc("() -> ABDLManager", "the one instance (made on first use, kept for the process)")
      .Static("GetFullPathByMd5", &M::GetFullPathByMd5)
      .Doc("(name: string, isExtension: boolean) -> string",
           "the bundle file's path: the hashed name in the persistent folder when downloaded there, else in "
           "AssetDataPath.SandPath; isExtension keeps the name's own extension instead of \".bytes\"")
      .Static("GetStringByMd5", &M::GetStringByMd5)
      .Doc("(name: string) -> string", "the hashed file name: MD5 of the lowercased name + \".bytes\"")
      .Method("DownLoader", [](M& m, const std::string& path) { return Unowned(&m.DownLoader(path)); })
      .Doc("(path: string) -> DownLoader", "the bundle's loader, made (state None) on first mention; loads nothing")
      .Method("GetAsset", [](M& m, const std::string& path,
                             std::optional<std::string> sign) { return m.GetAsset(path, sign.value_or("")); })
      .Doc("(path: string, sign: string = \"\") -> Asset?",
           "the bundle's main object; a bundle not loaded yet is loaded at once with its dependencies under sign (the "
           "path when sign is empty), a loaded one gains the tag")
      .Method("GetAssetByName",
              [](M& m, const std::string& path, const std::string& name, std::optional<std::string> sign) {
                // A call without a sign holds the bundle under its path, as GetAsset does.
                // GetAssetByName("ui/bag", "icon") therefore leaves the tag "ui/bag" behind, and
                // that is the tag to release.
                return m.GetAssetByName(path, name, sign.value_or(""));
              })
      .Doc(
          "(path: string, name: string, sign: string = \"\") -> Asset?",
          "an object by short name (file name without extension), loading the bundle as GetAsset does; nil when absent")
      .Method("GetDownLoader",
              [](M& m, const std::string& path, std::optional<std::string> sign) {
                // Unlike DownLoader, which only mentions a bundle, this call loads it and leaves a
                // tag on it, so the caller owes a release. The loader itself stays with the
                // registry.
                return Unowned(&m.GetDownLoader(path, sign.value_or("")));
              })
      .Doc("(path: string, sign: string = \"\") -> DownLoader",
           "the loader, its bundle loaded at once with its dependencies (as GetAsset) or tagged when already loaded")
      .Method("IsHotFixFile", &M::IsHotFixFile)
      .Doc("(path: string) -> boolean", "whether the bundle (or a dependency) still waits for play-while-downloading")
      .Method("OnSequenceHoxFixFile", &M::OnSequenceHoxFixFile)
      .Doc("(paths: table, sequence: boolean)",
           "moves the pending downloads of these bundles to the front (true) or "
           "back")
      .Method("UnLoadAsset", [](M& m, const std::string& path, const std::string& sign) { m.UnLoadAsset(path, sign); })
      .Method("UnLoadAsset",
              [](M& m, const std::vector<std::string>& paths, const std::string& sign) { m.UnLoadAsset(paths, sign); })
      .Doc("(path: string | paths: table, sign: string)",
           "releases the tag from the bundles and their dependencies; a bundle no tag holds is unloaded")
      .Method("UnLoad", &M::UnLoad)
      .Doc("(signs: table)", "releases these tags from every bundle")
      .Method("UnLoadUnnecessary", &M::UnLoadUnnecessary)
      .Doc("(signs: table, keepStartsWith: string)",
           "releases from every loaded bundle each tag that is not listed and does not begin with keepStartsWith")
      .Method("Dispose", &M::Dispose)
      .Doc("()", "unloads every bundle and forgets every tag (the loaders stay, state None)")
      .Method("GetDependencies",
              [](M& m, const std::vector<std::string>& paths, bool contain) {
                // Wrapped in a StringList because scripts index this result from 0; a bare vector
                // is handed over as a Lua table, as in AudioClip.GetData. The order matters to a
                // caller that loads front to back: if a needs b, asking for a gives b alone, and
                // with contain it gives b, then a.
                return std::make_shared<lua::engine::StringList>(m.GetDependencies(paths, contain));
              })
      .Doc("(paths: table, contain: boolean) -> StringList",
           "the bundles needed to load paths, each after its dependencies, no repeats; with contain the paths "
           "themselves too (a 0-based list)");
}

}  // namespace shell::luaapi
