#pragma once
// Fetches one listed file into its folder. The body streams into a partial
// file in the same folder while its MD5 is computed; the file is stored by
// rename only when its size and digest match the list. The partial file's
// name carries the listed digest and size (".dl-<md5>-<size>-<name>"), which
// ties it to the entry it was fetched for: an interrupted file resumes with a
// range request only for the same entry, a partial file of another version is
// never continued (the update sweeps it), and one whose result does not
// verify is dropped so the file starts over. A file already in place with
// the listed size and digest is adopted without a request. Main thread,
// except the body receiver and its check (the web layer's worker).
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
  // With a queue the transfer waits there for its place (first: ahead of
  // the others waiting); a small file's size and digest are then checked on
  // the worker, so a mismatch pauses the queue like a failed transfer.
  static std::shared_ptr<FileFetch> Start(std::filesystem::path folder, HotFixFile file, std::string url, Done done,
                                          engine::web::TransferQueue* queue = nullptr, bool first = false);
  ~FileFetch();

  // Stops; done is not called. The partial file stays for a later resume.
  void Abort();
  // Bytes of this file on disk so far (partial included); for progress.
  std::uint64_t BytesNow() const;
  const HotFixFile& File() const { return file_; }

  // ".dl-<md5>-<size>-<name>"; for a name too long for that, its MD5 stands
  // in for it.
  static std::string PartialName(const HotFixFile& file);
  static std::filesystem::path PartialPath(const std::filesystem::path& folder, const HotFixFile& file);
  // Server location of a listed file: resource + "/" + name + "_" + digest.
  static std::string FileUrl(const std::string& resource, const HotFixFile& file);

  struct Sink;

 private:
  FileFetch(std::filesystem::path folder, HotFixFile file, std::string url, Done done);
  void Begin(engine::web::TransferQueue* queue, bool first);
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
