/*
 * Stores settings as text in the shared runtime parts and converts them when they are read. The
 * typed getters go through Find, and LoadFile and ApplyOverride both end in Set, so the last one
 * to run wins for a key. Declarations live in a separate map with its own mutex; their defaults
 * are descriptive, and a getter falls back to the default its caller passes.
 */
#include "engine/core/Config.h"

#include "engine/core/RuntimeParts.h"

#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>

namespace engine::Config {
namespace {

// Removes carriage returns too, so files with Windows line ends read the same. The result points
// into the caller's text and must not outlive it.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}
}  // namespace

std::optional<std::string> Find(std::string_view key) {
  detail::SharedParts parts;
  auto& c = parts->config;
  std::lock_guard lock(c.mutex);
  auto it = c.values.find(key);
  if (it == c.values.end()) return std::nullopt;
  return it->second;
}

std::string Get(std::string_view key, std::string_view def) {
  auto v = Find(key);
  return v ? *v : std::string(def);
}

int GetInt(std::string_view key, int def) {
  auto v = Find(key);
  if (!v) return def;
  try {
    size_t used = 0;
    // stoi stops at the first character that isn't part of the number, so "12px" gives used = 2
    // against a size of 4 and is refused. What stoi throws on text or overflow is swallowed, so
    // the error below can name the key.
    int n = std::stoi(*v, &used);
    if (used == v->size()) return n;
  } catch (...) {
  }
  throw std::runtime_error("setting '" + std::string(key) + "' is not a whole number: '" + *v + "'");
}

bool GetBool(std::string_view key, bool def) {
  auto v = Find(key);
  if (!v) return def;
  // The match is exact, so "True" throws rather than falling back to def.
  if (*v == "1" || *v == "true" || *v == "yes" || *v == "on") return true;
  if (*v == "0" || *v == "false" || *v == "no" || *v == "off") return false;
  throw std::runtime_error("setting '" + std::string(key) + "' is not true or false: '" + *v + "'");
}

void Set(std::string_view key, std::string_view value) {
  detail::SharedParts parts;
  auto& c = parts->config;
  std::lock_guard lock(c.mutex);
  c.values.insert_or_assign(std::string(key), std::string(value));
}

void Unset(std::string_view key) {
  detail::SharedParts parts;
  auto& c = parts->config;
  std::lock_guard lock(c.mutex);
  auto it = c.values.find(key);
  if (it != c.values.end()) c.values.erase(it);
}

void Clear() {
  detail::SharedParts parts;
  auto& c = parts->config;
  std::lock_guard lock(c.mutex);
  c.values.clear();
}

void LoadFile(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read settings file " + file.string());
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::string_view s = Trim(line);
    // A '#' counts just at the start of a line: "a = b # c" stores "b # c".
    if (s.empty() || s.front() == '#') continue;
    // The first '=' splits the line, so "k = a=b" gives the value "a=b". Lines before a malformed
    // one have already been set when it throws.
    auto eq = s.find('=');
    if (eq == std::string_view::npos || Trim(s.substr(0, eq)).empty())
      throw std::runtime_error(file.string() + ":" + std::to_string(number) + ": expected 'key = value'");
    Set(Trim(s.substr(0, eq)), Trim(s.substr(eq + 1)));
  }
}

void ApplyOverride(std::string_view assignment) {
  auto eq = assignment.find('=');
  if (eq == std::string_view::npos || eq == 0)
    throw std::runtime_error("expected key=value, got '" + std::string(assignment) + "'");
  // The value is kept as given, unlike in LoadFile: "k= v" stores " v" with its space.
  Set(Trim(assignment.substr(0, eq)), assignment.substr(eq + 1));
}

namespace {
// Declarations are the program's, not a runtime's: they outlive every runtime.
std::mutex g_declaredMutex;
// A local static is built on first use, so Declaration objects in other source files can register
// whatever the order of static initialisation.
std::map<std::string, SettingInfo, std::less<>>& DeclaredMap() {
  static std::map<std::string, SettingInfo, std::less<>> declared;  // filled during static initialisation
  return declared;
}
}  // namespace

Declaration::Declaration(std::string_view key, std::string_view defaultValue, std::string_view meaning, bool secret) {
  Declare({std::string(key), std::string(defaultValue), std::string(meaning), secret});
}

void Declare(SettingInfo info) {
  std::lock_guard lock(g_declaredMutex);
  DeclaredMap().try_emplace(info.key, info);
}

std::vector<SettingInfo> Declared() {
  std::lock_guard lock(g_declaredMutex);
  std::vector<SettingInfo> out;
  for (const auto& [key, info] : DeclaredMap()) out.push_back(info);
  return out;
}

std::optional<SettingInfo> FindDeclared(std::string_view key) {
  std::lock_guard lock(g_declaredMutex);
  auto it = DeclaredMap().find(key);
  if (it == DeclaredMap().end()) return std::nullopt;
  return it->second;
}

}  // namespace engine::Config
