#include "shell/hotfix/InstalledList.h"

#include "engine/io/Files.h"

#include <fcntl.h>
#include <unistd.h>

namespace shell::hotfix {

InstalledList::InstalledList(std::filesystem::path file, std::string text)
    : file_(std::move(file)), text_(std::move(text)) {
  Write(text_);
}

void InstalledList::Append(std::string_view lines) {
  text_ += lines;
  dirty_ = true;
  auto now = clock();
  if (now - last_ < interval) return;
  // The budget: all writes together stay within twice the current text, and
  // the text only grows, so within twice the final list (plus the last flush).
  if (written_ + text_.size() > 2 * static_cast<std::uint64_t>(text_.size())) return;
  Write(text_);
}

void InstalledList::Flush() {
  if (dirty_) Write(text_);
}

void InstalledList::Drop(const std::unordered_set<std::string>& names) {
  std::string kept;
  kept.reserve(text_.size());
  std::size_t start = 0;
  bool header = true;
  while (start < text_.size()) {
    std::size_t end = text_.find('\n', start);
    end = end == std::string::npos ? text_.size() : end + 1;
    std::string_view line(text_.data() + start, end - start);
    std::string name(line.substr(0, line.find_first_of(",\n")));
    if (header || !names.count(name)) kept += line;
    header = false;
    start = end;
  }
  text_ = std::move(kept);
  Write(text_);
}

void InstalledList::Replace(std::span<const std::uint8_t> bytes) {
  Write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void InstalledList::Write(std::string_view bytes) {
  // The stored files the list will name reach the disk before the list does.
  int dir = ::open(file_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::syncfs(dir);
    ::close(dir);
  }
  engine::io::WriteFileAtomic(file_, bytes);
  written_ += bytes.size();
  ++writes_;
  dirty_ = false;
  last_ = clock();
}

}  // namespace shell::hotfix
