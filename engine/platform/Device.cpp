/*
 * Answers questions about the machine from Linux sources such as uname, sysconf, getifaddrs and
 * os-release, and keeps the values a caller has set. The set values share one State behind one
 * mutex, held just long enough to copy a value in or out. A pinned operating system, model or
 * reachability is returned before the system is asked, and the system is asked after the lock is
 * released. Its answers are not cached, so a later call sees a changed network.
 */
#include "engine/platform/Device.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <mutex>

namespace engine::platform::Device {
namespace {
struct State {
  std::mutex mutex;
  int width = 1280, height = 720;
  std::optional<Rect> safeArea;
  std::optional<std::string> os, model;
  std::optional<NetworkReachability> reachability;
};
// A function-local static is built on first use, so a call from another file's static initialiser
// finds it ready.
State& S() {
  static State s;
  return s;
}

// A file that cannot be opened gives an empty string, which Model() takes as its cue to fall back
// to the architecture.
std::string FirstLine(const char* file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
  return line;
}

std::string PrettyName() {
  std::ifstream in("/etc/os-release");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
    std::string v = line.substr(12);
    // The size check keeps a lone quote from counting as both ends, which would make size() - 2
    // wrap round.
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    return v;
  }
  return {};
}
}  // namespace

int ScreenWidth() {
  std::lock_guard lock(S().mutex);
  return S().width;
}
int ScreenHeight() {
  std::lock_guard lock(S().mutex);
  return S().height;
}
void SetScreenSize(int width, int height) {
  std::lock_guard lock(S().mutex);
  S().width = width;
  S().height = height;
}
Rect SafeArea() {
  std::lock_guard lock(S().mutex);
  // Reads width and height directly: ScreenWidth() would lock the same non-recursive mutex again.
  return S().safeArea.value_or(Rect(0, 0, static_cast<float>(S().width), static_cast<float>(S().height)));
}
void SetSafeArea(std::optional<Rect> area) {
  std::lock_guard lock(S().mutex);
  S().safeArea = area;
}

std::string OperatingSystem() {
  {
    std::lock_guard lock(S().mutex);
    if (S().os) return *S().os;
  }
  utsname u{};
  std::string out = uname(&u) == 0 ? std::string(u.sysname) + " " + u.release : std::string("Linux");
  std::string pretty = PrettyName();
  return pretty.empty() ? out : out + " (" + pretty + ")";
}

std::string Model() {
  {
    std::lock_guard lock(S().mutex);
    if (S().model) return *S().model;
  }
  std::string product = FirstLine("/sys/class/dmi/id/product_name");
  if (!product.empty()) return product;
  utsname u{};
  return uname(&u) == 0 ? std::string(u.machine) : std::string("unknown");
}

int SystemMemoryMB() {
  long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || size <= 0) return 0;
  // The product is taken in 64 bits before dividing: 4194304 pages of 4096 bytes give 16384.
  return static_cast<int>(static_cast<long long>(pages) * size / (1024 * 1024));
}

NetworkReachability Reachability() {
  {
    std::lock_guard lock(S().mutex);
    if (S().reachability) return *S().reachability;
  }
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return NetworkReachability::NotReachable;
  bool up = false;
  // Walks with a second pointer because freeifaddrs needs the head of the list; ifa_addr may be
  // null for an interface without an address.
  for (ifaddrs* a = list; a && !up; a = a->ifa_next)
    up = a->ifa_addr && (a->ifa_flags & IFF_UP) && (a->ifa_flags & IFF_RUNNING) && !(a->ifa_flags & IFF_LOOPBACK);
  freeifaddrs(list);
  return up ? NetworkReachability::ReachableViaLocalAreaNetwork : NetworkReachability::NotReachable;
}

void OverrideOperatingSystem(std::optional<std::string> text) {
  std::lock_guard lock(S().mutex);
  S().os = std::move(text);
}
void OverrideModel(std::optional<std::string> text) {
  std::lock_guard lock(S().mutex);
  S().model = std::move(text);
}
void OverrideReachability(std::optional<NetworkReachability> value) {
  std::lock_guard lock(S().mutex);
  S().reachability = value;
}

}  // namespace engine::platform::Device
