#pragma once
// Fetches one listed file into its folder. The body streams into a partial
// file in the same folder (".dl-" + name) while its MD5 is computed; the file
// is stored by rename only when its size and digest match the list. A side
// record (".dl-" + name + ".info": digest and size) ties the partial file to
// the entry it was fetched for, so an interrupted file resumes with a range
// request only for the same entry; a partial file of another version, or one
// whose result does not verify, is dropped and the file starts over. A file
// already in place with the listed size and digest is adopted without a
// request. Main thread, except the body receiver (the web layer's worker).
#include "engine/web/WebRequest.h"
#include "shell/hotfix/HotFixVersion.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace shell::hotfix {

enum class FetchOutcome { Stored, NetworkError, DigestMismatch, DiskFull, WriteError };

struct FetchResult {
  FetchOutcome outcome = FetchOutcome::NetworkError;
  std::string error;           // what went wrong, naming the file or location
  std::uint64_t received = 0;  // body bytes that came over the network
  bool resumed = false;        // a range request continued a partial file
  bool adopted = false;        // the file was in place already
};

class FileFetch : public std::enable_shared_from_this<FileFetch> {
 public:
  using Done = std::function<void(const FetchResult&)>;

  // url: where the file's bytes are. done runs later, on the main thread, once.
  static std::shared_ptr<FileFetch> Start(std::filesystem::path folder, HotFixFile file, std::string url, Done done);
  ~FileFetch();

  // Stops; done is not called. The partial file stays for a later resume.
  void Abort();
  // Bytes of this file on disk so far (partial included); for progress.
  std::uint64_t BytesNow() const;
  const HotFixFile& File() const { return file_; }

  static std::filesystem::path PartialPath(const std::filesystem::path& folder, const std::string& name);
  static std::filesystem::path RecordPath(const std::filesystem::path& folder, const std::string& name);
  // Server location of a listed file: resource + "/" + name + "_" + digest.
  static std::string FileUrl(const std::string& resource, const HotFixFile& file);

  struct Sink;

 private:
  FileFetch(std::filesystem::path folder, HotFixFile file, std::string url, Done done);
  void Begin();
  void Finished();
  void Complete(FetchResult r);

  std::filesystem::path folder_;
  HotFixFile file_;
  std::string url_;
  Done done_;
  std::shared_ptr<Sink> sink_;
  std::unique_ptr<engine::web::WebRequest> request_;
  bool finished_ = false;
};

}  // namespace shell::hotfix
