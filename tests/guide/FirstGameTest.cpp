// The first-game guide cannot rot: its code blocks are the test. A block
// whose info string names a file (```lua file=mygame/Assets/...) is written
// there; the other sh blocks run in order in one bash (stopping at the first
// failing command); every line of a "text output" block must appear in what
// they printed.
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {
namespace fs = std::filesystem;

struct Block {
  std::string info;
  std::string text;
  int line = 0;
};

std::vector<Block> Blocks(const fs::path& file) {
  std::ifstream in(file);
  EXPECT_TRUE(in) << "cannot read " << file;
  std::vector<Block> out;
  std::string line;
  int n = 0;
  Block* open = nullptr;
  while (std::getline(in, line)) {
    ++n;
    // Fences may be indented inside list items.
    std::string trimmed = line.substr(std::min(line.find_first_not_of(' '), line.size()));
    if (trimmed.rfind("```", 0) == 0) {
      if (open) {
        open = nullptr;
      } else {
        out.push_back({trimmed.substr(3), "", n});
        open = &out.back();
      }
      continue;
    }
    if (open) open->text += line + "\n";
  }
  EXPECT_EQ(open, nullptr) << "an unclosed code block";
  return out;
}

// "lua file=mygame/x.bytes" -> "mygame/x.bytes"; "" without file=.
std::string FileOf(const std::string& info) {
  std::istringstream words(info);
  for (std::string w; words >> w;)
    if (w.rfind("file=", 0) == 0) return w.substr(5);
  return "";
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(FirstGameGuide, RunsAsWrittenFromDiskAndFromThePackage) {
  const auto blocks = Blocks(rttest::SourceDir() / "docs/first-game.md");
  rttest::TempDir dir("guide");
  std::string script =
      "set -euo pipefail\n"
      "trap 'jobs -p | xargs -r kill 2>/dev/null || true' EXIT\n";
  std::vector<std::string> expected;
  int files = 0, commands = 0;
  for (const auto& b : blocks) {
    const std::string file = FileOf(b.info);
    if (!file.empty()) {
      ASSERT_EQ(file.find(".."), std::string::npos) << "line " << b.line;
      fs::create_directories((dir.path() / file).parent_path());
      std::ofstream(dir.path() / file, std::ios::binary) << b.text;
      ++files;
    } else if (b.info == "sh") {
      script += "# docs/first-game.md line " + std::to_string(b.line) + "\n" + b.text;
      ++commands;
    } else if (b.info == "text output") {
      std::istringstream lines(b.text);
      for (std::string l; std::getline(lines, l);)
        if (!l.empty()) expected.push_back(l);
    }
  }
  ASSERT_GE(files, 8);
  ASSERT_GE(commands, 4);
  ASSERT_GE(expected.size(), 5u);
  std::ofstream(dir.path() / "guide.sh") << script;
  const std::string command = "cd '" + dir.path().string() + "' && RT='" + rttest::SourceDir().string() +
                              "' RT_BUILD='" RT_APPS_BUILD_DIR "' timeout 300 bash guide.sh > output.txt 2>&1";
  const int status = std::system(command.c_str());
  const std::string output = ReadAll(dir.path() / "output.txt");
  ASSERT_EQ(status, 0) << "the guide's commands failed:\n" << output;
  for (const auto& l : expected) EXPECT_NE(output.find(l), std::string::npos) << "missing: " << l << "\n" << output;
}

}  // namespace
