/*
 * Exposes the loader of a single asset bundle to Lua. A script gets a loader from ABDLManager,
 * loads it under an owner tag, reads its assets once it is complete and releases the tag when
 * done. The tags decide the bundle's lifetime, so a script that wants the assets to stay must keep
 * its tag in place. The two lists of extensions and prefixes are static and therefore shared by
 * all loaders.
 */
#include "shell/assets/DownLoader.h"

#include "lua/bind/Stack.h"
#include "lua/engine/List.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

namespace ea = engine::assets;

// The list properties return a StringList built on the address of the static vector, so an Add
// from Lua changes the vector that the loaders use and not a copy. Assigning a table writes into
// that same vector, which keeps its address valid for lists that scripts already hold.
void BindDownLoader(const lua::bind::Namespace& ns) {
  using D = DownLoader;
  using lua::engine::StringList;
  // With tags a and b on a bundle, UnLoad of a leaves it loaded and UnLoad of b then unloads it.
  // UnLoadUnnecessary with a listed and the prefix ui_ turns the tags a, b and ui_main into a and
  // ui_main. Dispose does not wait for the tags. UnLoad is registered twice under one name, once
  // for a string and once for a table. IsLoadAll has a null getter, which makes it write-only, and
  // it takes effect on completion, so set it before loading.
  ns.Class<D>("DownLoader")
      .Doc(
          "One bundle's loader, made by ABDLManager (one per bundle name, kept for the process); owner tags "
          "(\"signs\") keep the bundle loaded")
      .Method("Load",
              [](D& d, std::function<void(std::shared_ptr<D>)> complete, bool async, const std::string& sign) {
                // This stays empty when the script passes nil. Wrapping a nil callback anyway
                // would give Load a function that looks callable but throws std::bad_function_call
                // when it runs.
                DownLoaderComplete done;
                // The callback is captured by copy because an async load can finish after this
                // call has returned. The loader reaches the script through a pointer that does not
                // own it, as loaders are kept for the process.
                if (complete) done = [complete](D& loader) { complete(lua::bind::Unowned(&loader)); };
                d.Load(std::move(done), async, sign);
              })
      .Doc("(complete: function(loader)?, async: boolean, sign: string)",
           "adds the tag and loads the bundle (its dependencies are the caller's business: see "
           "ABDLManager:GetDownLoader); complete runs once it is loaded, at once when it already is")
      .Method("AddSign", &D::AddSign)
      .Doc("(sign: string)", "adds an owner tag without loading")
      .Method("UnLoad", [](D& d, const std::string& sign) { d.UnLoad(sign); })
      .Method("UnLoad", [](D& d, const std::vector<std::string>& signs) { d.UnLoad(signs); })
      .Doc("(sign: string | signs: table)",
           "releases the tags; the bundle is unloaded (with its objects) when no tag holds it, and callbacks "
           "still waiting for those tags are dropped")
      .Method("UnLoadUnnecessary", &D::UnLoadUnnecessary)
      .Doc("(signs: table, keepStartsWith: string)",
           "releases every tag except those listed or beginning with keepStartsWith")
      .Method("Dispose", &D::Dispose)
      .Doc("()", "unloads the bundle and forgets every tag and waiting callback")
      .Method("AssetByName", &D::AssetByName)
      .Doc("(name: string) -> Asset?", "a loaded object by short name (file name without extension), or nil")
      .Method("SequenceHoxFixFile", &D::SequenceHoxFixFile)
      .Doc("(sequence: boolean)",
           "play while downloading: moves a still-pending bundle to the front (true) of "
           "the download order or back")
      .Method("GetAssetsByType", &D::GetAssetsByType)
      .Doc("(type: AssetType) -> table", "the loaded objects of that kind (or a derived one), as a Lua sequence")
      .Property("MainAsset", [](D& d) { return d.MainAsset(); })
      .Doc(": Asset?",
           "the bundle's main object (loaded eagerly for the extensions and folders of "
           "mainAssetExtensions and mainAssetDirectories)")
      .Property("Path", &D::Path)
      .Doc(": string", "the lowercase bundle name")
      .Property("State", &D::State)
      .Doc(": DownLoaderState", "None, Running or Complete (a number; compare with DownLoaderState.Complete)")
      .Property("AssetBundle", &D::AssetBundle)
      .Doc(": AssetBundle?", "the open bundle, nil when not loaded")
      .Property("IsHotFixFile", &D::IsHotFixFile)
      .Doc(": boolean", "true while the bundle still waits for play-while-downloading")
      .Property("BundlePath", [](D& d) { return d.BundlePath(); })
      .Doc(": string", "where the bundle's file is read from")
      .Property("IsLoadAll", nullptr, &D::SetIsLoadAll)
      .Doc(": boolean (write-only)", "load every object of the bundle on completion, not just the main one")
      .StaticProperty(
          "mainAssetExtensions", [] { return std::make_shared<StringList>([] { return &D::mainAssetExtensions; }); },
          [](const std::vector<std::string>& v) { D::mainAssetExtensions = v; })
      .Doc(": StringList",
           "extensions whose bundles load their main object eagerly; the list is shared, so "
           "DownLoader.mainAssetExtensions:Add(\".mat\") sticks (assign a table to replace it)")
      .StaticProperty(
          "mainAssetDirectories", [] { return std::make_shared<StringList>([] { return &D::mainAssetDirectories; }); },
          [](const std::vector<std::string>& v) { D::mainAssetDirectories = v; })
      .Doc(": StringList",
           "name prefixes whose bundles load their main object eagerly (shared like "
           "mainAssetExtensions)");
}

}  // namespace shell::luaapi
