#pragma once
// The bundle container (layout in docs/bundle-format.md): read from a file at
// an offset or from memory, synchronously or on the asset worker thread.
// A bundle is used from the main thread; asynchronous requests do their file
// reads, decompression and decoding on the worker and publish their results
// on the main thread (engine::MainThread::Drain), so a routine awaiting one
// resumes there. Every parse is bounds-checked: damaged bytes give a
// BundleError naming the bundle and the byte offset, never a crash.
#include "engine/assets/Asset.h"
#include "engine/core/AsyncOperation.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace engine::assets {

// Bytes before the container in every bundle file; every load from a file skips them.
inline constexpr std::uint64_t kBundleFileOffset = 8;
inline constexpr std::uint32_t kBundleFormatVersion = 1;
inline constexpr std::uint16_t kBundleFlagScene = 1;
// Largest asset payload a reader accepts after decompression.
inline constexpr std::uint64_t kMaxAssetBytes = 512ull << 20;

enum class Compression : std::uint8_t { None = 0, Zstd = 1 };

class BundleError : public std::runtime_error {
 public:
  // what: "<bundle>: <problem> at byte <offset>" (offset counted from the file's start).
  BundleError(std::string bundle, std::uint64_t offset, const std::string& problem);
  // An error that has no single offset (a missing file, a duplicate open).
  BundleError(std::string bundle, const std::string& problem);
  const std::string& bundle() const { return bundle_; }

 private:
  std::string bundle_;
};

struct BundleEntry {
  std::string path;  // asset path as the build named it
  std::string name;  // short name
  AssetType type = AssetType::Text;
  Compression compression = Compression::None;
  std::uint64_t offset = 0;  // from the container's start
  std::uint64_t storedSize = 0;
  std::uint64_t size = 0;  // after decompression
  std::uint32_t crc = 0;   // CRC-32C of the stored bytes
};

class ByteSource;
class BundleOpenRequest;
std::string LowerAscii(std::string_view s);
class AssetRequest;

class Bundle : public std::enable_shared_from_this<Bundle> {
 public:
  // Throw BundleError. A bundle whose name is already open is refused.
  static std::shared_ptr<Bundle> OpenFile(const std::filesystem::path& file, std::uint64_t offset);
  static std::shared_ptr<Bundle> OpenMemory(std::vector<std::uint8_t> bytes, std::string label);
  // Never throw: the request ends with a bundle or an error text.
  static std::shared_ptr<BundleOpenRequest> OpenFileAsync(const std::filesystem::path& file, std::uint64_t offset);
  static std::shared_ptr<BundleOpenRequest> OpenMemoryAsync(std::vector<std::uint8_t> bytes, std::string label);

  ~Bundle();
  Bundle(const Bundle&) = delete;
  Bundle& operator=(const Bundle&) = delete;

  const std::string& name() const { return name_; }    // the bundle's own name
  const std::string& label() const { return label_; }  // file path or memory label, for errors
  bool IsScene() const { return (flags_ & kBundleFlagScene) != 0; }
  bool IsLoaded() const { return loaded_; }
  const std::vector<BundleEntry>& entries() const { return entries_; }
  // Asset paths in build order; a scene bundle lists none.
  std::vector<std::string> AllAssetNames() const;
  // The first of them (the main asset), or empty.
  const std::string& MainAssetPath() const;
  bool Contains(std::string_view path) const { return Find(path) >= 0; }
  // By asset path only (ASCII case ignored), without the short-name fallback.
  bool HasPath(std::string_view path) const { return byPath_.count(LowerAscii(path)) != 0; }

  // By asset path (ASCII letters compared case-insensitively), else by short
  // name. Null when absent; BundleError when the payload is damaged.
  AssetPtr LoadAsset(std::string_view path);
  // In build order, each entry's main object followed by its sub-objects.
  std::vector<AssetPtr> LoadAllAssets();
  std::vector<AssetPtr> LoadAllAssets(AssetType type);  // that type or derived ones
  std::shared_ptr<AssetRequest> LoadAssetAsync(std::string_view path);
  std::shared_ptr<AssetRequest> LoadAllAssetsAsync(AssetType type = AssetType::Object);

  // Closes the bundle. With true, every object loaded from it is destroyed
  // (handles read as not alive); with false they stay usable.
  void Unload(bool unloadAllLoadedObjects);

  // The payload bytes of one entry, checked and decompressed (any thread).
  std::vector<std::uint8_t> ReadPayload(std::size_t entry) const;

  // Names of the bundles open in this process.
  static std::vector<std::string> OpenBundleNames();

 private:
  struct Private {};

 public:
  Bundle(Private, std::shared_ptr<ByteSource> source, std::string label);

 private:
  static void PublishOpen(std::shared_ptr<BundleOpenRequest> req, std::shared_ptr<Bundle> b, std::string error);
  friend class AssetRequest;
  static std::shared_ptr<Bundle> Parse(std::shared_ptr<ByteSource> source, std::string label);
  void Register();
  int Find(std::string_view path) const;
  const std::vector<AssetPtr>& LoadEntry(std::size_t i);
  // Safe on the worker: entries_ and label_ never change after the open.
  std::vector<std::uint8_t> ReadPayloadFrom(const ByteSource& source, std::size_t i) const;
  std::vector<AssetPtr> DecodeEntry(const ByteSource& source, std::size_t i) const;
  const std::vector<AssetPtr>& Publish(std::size_t i, std::vector<AssetPtr> objects);

  std::shared_ptr<ByteSource> source_;
  std::string label_;
  std::string name_;
  std::uint16_t flags_ = 0;
  std::vector<BundleEntry> entries_;
  std::unordered_map<std::string, std::size_t> byPath_;  // lowercased path
  std::unordered_map<std::string, std::size_t> byName_;  // lowercased short name, first wins
  std::vector<std::vector<AssetPtr>> loadedObjects_;     // per entry, main thread only
  bool loaded_ = true;
  bool registered_ = false;
};

class BundleOpenRequest : public AsyncOperation {
 public:
  bool IsDone() const override { return done_; }
  // Null until done, and when the open failed.
  const std::shared_ptr<Bundle>& bundle() const { return bundle_; }
  const std::string& error() const { return error_; }
  // The producer's side, main thread only.
  void Finish(std::shared_ptr<Bundle> bundle, std::string error) {
    bundle_ = std::move(bundle);
    error_ = std::move(error);
    done_ = true;
  }

 private:
  friend class Bundle;
  bool done_ = false;  // written on the main thread only
  std::shared_ptr<Bundle> bundle_;
  std::string error_;
};

class AssetRequest : public AsyncOperation {
 public:
  bool IsDone() const override { return done_; }
  // The first object (null when absent or failed) and all objects delivered.
  AssetPtr asset() const { return assets_.empty() ? nullptr : assets_.front(); }
  const std::vector<AssetPtr>& allAssets() const { return assets_; }
  const std::string& error() const { return error_; }
  // The producer's side, main thread only.
  void Finish(std::vector<AssetPtr> assets, std::string error) {
    assets_ = std::move(assets);
    error_ = std::move(error);
    done_ = true;
  }

 private:
  friend class Bundle;
  bool done_ = false;
  std::vector<AssetPtr> assets_;
  std::string error_;
};

// Runs work on the asset worker thread (one thread, first come first served).
void RunOnAssetWorker(std::function<void()> work);

// ASCII-only lowercase, the one folding used for bundle names and lookups.
std::string LowerAscii(std::string_view s);

}  // namespace engine::assets
