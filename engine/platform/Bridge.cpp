/*
 * Holds the one bridge shared by the process, either installed explicitly or made from
 * configuration on first use, with a mutex guarding the slot. Also turns bridge values into text.
 */
#include "engine/platform/Bridge.h"

#include "engine/core/Config.h"
#include "engine/platform/FakeBridge.h"

#include <charconv>
#include <mutex>

namespace engine::platform {
namespace {
std::mutex g_mutex;
std::shared_ptr<Bridge> g_installed;
}  // namespace

// The cases follow the order of Value's alternatives, so reordering those would silently give
// wrong names.
const char* TypeName(const Value& v) {
  switch (v.index()) {
    case 0:
      return "void";
    case 1:
      return "bool";
    case 2:
      return "int32";
    case 3:
      return "int64";
    case 4:
      return "double";
    case 5:
      return "string";
    default:
      return "object";
  }
}

std::string Describe(const Value& v) {
  std::string out = TypeName(v);
  if (auto* b = std::get_if<bool>(&v)) return out + (*b ? " true" : " false");
  if (auto* i = std::get_if<std::int32_t>(&v)) return out + " " + std::to_string(*i);
  if (auto* l = std::get_if<std::int64_t>(&v)) return out + " " + std::to_string(*l);
  if (auto* d = std::get_if<double>(&v)) {
    char buf[32];
    // Writes the shortest text that reads back as the same double, with no terminator, hence the
    // end pointer: 0.1 gives "double 0.1".
    auto r = std::to_chars(buf, buf + sizeof buf, *d);
    return out + " " + std::string(buf, r.ptr);
  }
  if (auto* s = std::get_if<std::string>(&v)) return out + " \"" + *s + "\"";
  if (auto* o = std::get_if<ObjectRef>(&v)) return out + " " + (*o ? (*o)->className : std::string("null"));
  return out;
}

Bridge& CurrentBridge() {
  std::lock_guard lock(g_mutex);
  // If MakeBridge throws, the slot stays empty and the next call tries again.
  if (!g_installed) g_installed = MakeBridge(Config::Get("platform.bridge", "none"));
  return *g_installed;
}

// Installing null empties the slot, so the next CurrentBridge call builds from configuration.
void InstallBridge(std::shared_ptr<Bridge> bridge) {
  std::lock_guard lock(g_mutex);
  g_installed = std::move(bridge);
}

std::shared_ptr<Bridge> MakeBridge(std::string_view backend) {
  if (backend == "fake") return std::make_shared<FakeBridge>();
  if (backend == "none") throw BridgeError("no Java bridge on this platform (platform.bridge is \"none\")");
  throw BridgeError("unknown platform bridge \"" + std::string(backend) + "\" (known: none, fake)");
}

}  // namespace engine::platform
