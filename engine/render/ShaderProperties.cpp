/*
 * Keeps the process-wide keyword table and the value types that shader properties are stored in.
 * Keyword names get consecutive indices under a mutex, and those indices are the bit positions in
 * a KeywordSet. Texture references are weak and are checked again on each read, so a property
 * never keeps its texture alive. PropertySheet is a vector sorted by id, an order its lookups
 * depend on.
 */
#include "engine/render/ShaderProperties.h"

#include "engine/assets/Asset.h"
#include "engine/render/RenderTexture.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

namespace engine {

namespace {

// Names interned for the whole process (ids must stay stable across runtimes).
struct Interner {
  std::mutex mutex;
  std::unordered_map<std::string, int> ids;
  // push_back on a deque leaves references to its elements valid, so NameOf can return one that
  // outlives the lock.
  std::deque<std::string> names;  // stable references
};

Interner& Keywords() {
  static Interner i;
  return i;
}

int Intern(Interner& in, std::string_view name, int limit) {
  std::lock_guard lock(in.mutex);
  std::string key(name);
  if (auto it = in.ids.find(key); it != in.ids.end()) return it->second;
  // Checked after the lookup, so known names still resolve when the table is full. With a limit of
  // 256 the ids run from 0 to 255.
  if (static_cast<int>(in.names.size()) >= limit)
    throw std::length_error("too many shader keywords (at most " + std::to_string(limit) + "): " + key);
  int id = static_cast<int>(in.names.size());
  in.names.push_back(key);
  in.ids.emplace(std::move(key), id);
  return id;
}

const std::string& NameOf(Interner& in, int id) {
  static const std::string empty;
  std::lock_guard lock(in.mutex);
  if (id < 0 || id >= static_cast<int>(in.names.size())) return empty;
  return in.names[static_cast<std::size_t>(id)];
}

std::string Num(float f) {
  char buf[32];
  // %g keeps six significant digits and drops trailing zeros: 2.0 becomes "2" and 0.1234567
  // becomes "0.123457".
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(f));
  return buf;
}

}  // namespace

int KeywordIndex(std::string_view name) { return Intern(Keywords(), name, kMaxKeywords); }
const std::string& KeywordName(int index) { return NameOf(Keywords(), index); }

std::vector<std::string> KeywordNames(const KeywordSet& set) {
  std::vector<std::string> out;
  for (int i = 0; i < kMaxKeywords; ++i)
    if (set.test(static_cast<std::size_t>(i))) out.push_back(KeywordName(i));
  return out;
}

TextureRef::TextureRef(std::shared_ptr<assets::Texture> image) : image_(std::move(image)) {}
TextureRef::TextureRef(std::shared_ptr<RenderTexture> target) : target_(std::move(target)) {}

const assets::Texture* TextureRef::image() const {
  auto p = image_.lock();
  return p && p->Alive() ? p.get() : nullptr;  // the owner keeps it alive while bound
}
RenderTexture* TextureRef::renderTexture() const {
  auto p = target_.lock();
  return p && !p->destroyed() ? p.get() : nullptr;
}
std::string TextureRef::Name() const {
  if (auto* i = image()) return i->name();
  if (auto* r = renderTexture()) return r->name();
  return "none";
}
// Compares what both sides read as now, so two references to different destroyed textures are
// equal, and equal to an empty one.
bool TextureRef::operator==(const TextureRef& o) const {
  return image() == o.image() && renderTexture() == o.renderTexture();
}

std::string PropertyValue::Text() const {
  switch (kind) {
    case PropertyKind::Float:
      return Num(vector.x);
    case PropertyKind::Int:
      return std::to_string(static_cast<int>(vector.x));
    case PropertyKind::Vector:
      return "(" + Num(vector.x) + "," + Num(vector.y) + "," + Num(vector.z) + "," + Num(vector.w) + ")";
    case PropertyKind::Matrix:
      return "mat";
    case PropertyKind::Texture:
      return "tex:" + texture.Name();
  }
  return "?";
}

void PropertySheet::Set(int id, PropertyValue value) {
  // Finds the match or the place that keeps the order: with ids 2, 5, 9, setting 7 inserts before
  // 9.
  auto it = std::lower_bound(entries_.begin(), entries_.end(), id, [](const Entry& e, int i) { return e.id < i; });
  if (it != entries_.end() && it->id == id)
    it->value = std::move(value);
  else
    entries_.insert(it, Entry{id, std::move(value)});
}

// The pointer goes into the vector, so use it before the next Set, Remove or Clear.
const PropertyValue* PropertySheet::Find(int id) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), id, [](const Entry& e, int i) { return e.id < i; });
  return it != entries_.end() && it->id == id ? &it->value : nullptr;
}

void PropertySheet::Remove(int id) {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), id, [](const Entry& e, int i) { return e.id < i; });
  if (it != entries_.end() && it->id == id) entries_.erase(it);
}

}  // namespace engine
