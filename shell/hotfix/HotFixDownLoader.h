#pragma once
// Fetches one named file whole into memory from the packaged files, the
// persistent data folder (falling back to the packaged copy) or the resource
// server. Used for the version lists; resource files go through FileFetch.
// Main thread; a loader serves one request.
#include "engine/web/WebRequest.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace shell::hotfix {

enum class HotFixPathStatus { InSideReques = 1, LocalReques = 2, HttpWebReques = 3 };
enum class HotFixEvent { Complete = 0, Error = 1 };
enum class HotFixDLState { Running = 0, Complete = 1, None = 2 };

using HotFixDownLoaderEvent = std::function<void(HotFixEvent evt, const std::vector<std::uint8_t>* bytes)>;

class HotFixDownLoader : public std::enable_shared_from_this<HotFixDownLoader> {
 public:
  static std::shared_ptr<HotFixDownLoader> Make(std::string path) {
    return std::shared_ptr<HotFixDownLoader>(new HotFixDownLoader(std::move(path)));
  }
  void SetHttpWebVersion(std::string version) { _version = std::move(version); }
  // While Running only adds complete; when None starts the request. The
  // persistent source answers inside the call when the file is there.
  void Load(HotFixPathStatus status, HotFixDownLoaderEvent complete);
  HotFixDLState State() const { return _state; }
  // The server location this loader asks for (HttpWebReques).
  std::string ServerLocation() const;

  std::string PathMj;  // packaged name to use instead of the path, when set

 private:
  explicit HotFixDownLoader(std::string path) : _path(std::move(path)) {}
  void InSideReques();
  void LocalReques();
  void HttpWebReques();
  void OnCompletes();

  std::string _path;
  std::string _version;
  std::vector<HotFixDownLoaderEvent> _completes;
  HotFixDLState _state = HotFixDLState::None;
  bool _hasBytes = false;
  std::vector<std::uint8_t> _bytes;
  std::unique_ptr<engine::web::WebRequest> _request;
};

}  // namespace shell::hotfix
