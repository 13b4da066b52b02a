#pragma once
// The process's one registry of bundles: the dependency list read from the
// manifest bundle, hashed file names, one loader per bundle name, and release
// by owner tag. Main thread only.
#include "engine/assets/Asset.h"
#include "engine/assets/Manifest.h"
#include "engine/core/Routine.h"
#include "shell/assets/DownLoader.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace shell {

class ABDLManager {
 public:
  // A second instance throws "单件实例错误"; use GetInstance.
  ABDLManager();
  ~ABDLManager();
  ABDLManager(const ABDLManager&) = delete;
  ABDLManager& operator=(const ABDLManager&) = delete;
  static ABDLManager& GetInstance();
  // Tests only: drops the instance with every loader.
  static void ResetForTests();

  // Reads the dependency list once: the installed copy, or the packaged one
  // when there is none or it is damaged (then logged and recorded for
  // repair). When neither can be read, WriteError() tells why (logged too):
  // the host stops rather than run without it.
  engine::Routine WriteDependencies();
  const std::string& WriteError() const { return writeError_; }
  // Fills the dependency list from a manifest (WriteDependencies does this).
  void SetDependencies(const engine::assets::Manifest& manifest);

  // The loader of the bundle, made (state None) on first mention.
  shell::DownLoader& DownLoader(const std::string& path);
  engine::assets::AssetPtr GetAsset(const std::string& path, const std::string& sign = {});
  engine::assets::AssetPtr GetAssetByName(const std::string& path, const std::string& name,
                                          const std::string& sign = {});
  shell::DownLoader& GetDownLoader(const std::string& path, const std::string& sign = {});
  bool IsHotFixFile(const std::string& path);
  void OnSequenceHoxFixFile(const std::vector<std::string>& paths, bool sequence);
  void UnLoadAsset(const std::string& path, const std::string& sign);
  void UnLoadAsset(const std::vector<std::string>& paths, const std::string& sign);
  void UnLoad(const std::vector<std::string>& signs);
  void UnLoadUnnecessary(const std::vector<std::string>& signs, const std::string& keepStartsWith);
  void Dispose();

  // The bundles needed to load paths, each after its dependencies, no repeats.
  std::vector<std::string> GetDependencies(const std::vector<std::string>& paths, bool contain);
  bool HasDependencyEntry(const std::string& path) const;

  // Adds a hashed file name to the stored setting "RepairMD5" (once), where
  // the resource repair finds the files to download again.
  static void RecordRepair(const std::string& md5Name);

  static std::string GetFullPathByMd5(const std::string& sFile, bool isExtension);
  static std::string GetStringByMd5(const std::string& str);
  static std::string GetLowMd5(const std::string& str);

  std::size_t LoaderCount() const { return order_.size(); }

 private:
  // The id of a name (lowercased here); an unknown name gains an empty entry.
  std::uint32_t IdOf(const std::string& path);
  std::uint32_t Intern(const std::string& lower);
  template <class F>
  void EachLoader(F&& f);
  void Prepare(shell::DownLoader& dl, const std::string& path, const std::string& sign);
  // Fills the dependency list from an open manifest bundle and closes it; throws on damage.
  void ReadManifestBundle(const std::shared_ptr<engine::assets::Bundle>& bundle);

  static ABDLManager* _instance;
  std::unordered_map<std::string, std::unique_ptr<shell::DownLoader>> _downLoader;
  std::vector<shell::DownLoader*> order_;  // loaders in the order they were made
  // Names interned once: each bundle's full dependency list is a list of ids.
  std::unordered_map<std::string, std::uint32_t> _ids;
  std::vector<std::string> _names;
  std::vector<std::vector<std::uint32_t>> _dependencies;
  std::vector<std::uint32_t> _stamp;  // per id: the GetDependencies call that listed it
  std::uint32_t _generation = 0;
  std::string _scratch;
  bool _isWrite = false;
  std::string writeError_;
};

}  // namespace shell
