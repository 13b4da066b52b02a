#pragma once
// Runs scripts/run-demo with this build's programs, its work files and
// results in a test's folder, and returns what it printed.
#include "tests/fixtures/TempDir.h"

#include <sys/wait.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace rttest {

// env: more "NAME=value " words for the script.
inline std::string RunDemo(const TempDir& out, int& exitStatus, const std::string& env = "") {
  std::string cmd = "cd '" + SourceDir().string() + "' && RT_APPS_DIR='" + RT_APPS_DIR + "' RT_DEMO_OUT='" +
                    out.path().string() + "' RT_DEMO_RESULTS='" + (out / "results").string() + "' DEMO_FRAMES=300 " +
                    env + " scripts/run-demo 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return "popen failed";
  std::string output;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
  int status = ::pclose(p);
  exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

inline std::string Slurp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace rttest
