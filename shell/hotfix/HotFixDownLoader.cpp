/*
 * Loads one file's bytes, from the package, the persistent folder or the resource server, and
 * hands them to the callbacks that asked. Load picks the source and leaves None for Running; the
 * source methods fill _bytes and set _hasBytes on success, then end in OnCompletes, which moves to
 * Complete and answers the queue. A failed load is logged and reaches the callbacks as an Error
 * event.
 */
#include "shell/hotfix/HotFixDownLoader.h"

#include "engine/io/Files.h"
#include "shell/hotfix/HotFixVersion.h"
#include "shell/launch/AssetDataPath.h"
#include "shell/launch/L.h"
#include "shell/launch/ServerConfig.h"

namespace shell::hotfix {

// While a load runs, a further call only joins its queue and its status is ignored. With
// LocalReques and a file on disk, the callbacks run before Load returns.
void HotFixDownLoader::Load(HotFixPathStatus status, HotFixDownLoaderEvent complete) {
  if (_state == HotFixDLState::Running) {
    _completes.push_back(std::move(complete));
    return;
  }
  if (_state != HotFixDLState::None) return;
  if (status != HotFixPathStatus::InSideReques && status != HotFixPathStatus::LocalReques &&
      status != HotFixPathStatus::HttpWebReques)
    return;
  _completes.push_back(std::move(complete));
  _state = HotFixDLState::Running;
  switch (status) {
    case HotFixPathStatus::InSideReques:
      return InSideReques();
    case HotFixPathStatus::LocalReques:
      return LocalReques();
    case HotFixPathStatus::HttpWebReques:
      return HttpWebReques();
  }
}

// For example, _path "ui.bytes" with _version "12" gives Resource + "/ui.bytes_12"; an empty
// version adds no suffix.
std::string HotFixDownLoader::ServerLocation() const {
  std::string url = ServerConfig::Resource + "/" + engine::web::PercentEncode(_path);
  if (!_version.empty()) url += "_" + engine::web::PercentEncode(_version);
  return url;
}

void HotFixDownLoader::InSideReques() {
  // Replaces _path only here, so LocalReques has already looked on disk under the original path.
  if (!PathMj.empty()) _path = PathMj;
  const std::string location = AssetDataPath::StreamingAssetsPath + _path;
  _request = engine::web::WebRequest::Get(location);
  _request->AllowLocalFiles();
  auto self = shared_from_this();
  _request->OnDone([self, location](engine::web::WebRequest& r) {
    if (r.HasError()) {
      L::Log("Rt.HotFixDownLoader.InSideReques:" + engine::web::LocationForLog(location) + ">" + r.Error());
    } else {
      self->_bytes = r.TakeBytes();
      self->_hasBytes = true;
    }
    self->OnCompletes();
  });
  _request->Send();
}

void HotFixDownLoader::LocalReques() {
  const std::filesystem::path file = PersistentFolder() + _path;
  if (engine::io::Exists(file)) {
    try {
      _bytes = engine::io::ReadFile(file);
      _hasBytes = true;
    } catch (const engine::io::IoError& e) {
      // Unreadable counts as missing data, never as a thrown start-up.
      L::LogError(std::string("Rt.HotFixDownLoader.LocalReques:") + e.what());
    }
    // A file that exists but can't be read ends as Error, without falling back to InSideReques.
    OnCompletes();
    return;
  }
  InSideReques();
}

void HotFixDownLoader::HttpWebReques() {
  const std::string location = ServerLocation();
  _request = engine::web::WebRequest::Get(location);
  auto self = shared_from_this();
  _request->OnDone([self, location](engine::web::WebRequest& r) {
    if (r.HasError()) {
      L::LogError("Rt.HotFixDownLoader.HttpWebReques:" + engine::web::LocationForLog(location) + ">" + r.Error());
    } else {
      self->_bytes = r.TakeBytes();
      self->_hasBytes = true;
    }
    self->OnCompletes();
  });
  _request->Send();
}

void HotFixDownLoader::OnCompletes() {
  auto self = shared_from_this();  // a callback may drop its owner's last reference
  _state = HotFixDLState::Complete;
  auto list = std::move(_completes);
  _completes.clear();
  for (auto& c : list) {
    if (!c) continue;
    // Tests the flag rather than the size, so an empty file still counts as Complete.
    if (_hasBytes)
      c(HotFixEvent::Complete, &_bytes);
    else
      c(HotFixEvent::Error, nullptr);
  }
  // The request's handler holds self, so dropping the request ends that reference cycle.
  _request.reset();
}

}  // namespace shell::hotfix
