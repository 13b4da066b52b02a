#include "engine/core/Object.h"

#include <vector>

namespace engine {
namespace {
struct Slot {
  Object* object = nullptr;
  std::uint32_t generation = 0;
};

// Objects are created and destroyed on the main thread only.
struct Table {
  std::vector<Slot> slots{Slot{}};  // slot 0 stays empty: the null id
  std::vector<std::uint32_t> free;
  std::size_t live = 0;
};

Table& T() {
  static Table* t = new Table;  // outlives every static object
  return *t;
}

ObjectId Register(Object* o) {
  Table& t = T();
  std::uint32_t index;
  if (!t.free.empty()) {
    index = t.free.back();
    t.free.pop_back();
  } else {
    index = static_cast<std::uint32_t>(t.slots.size());
    t.slots.push_back({});
  }
  Slot& s = t.slots[index];
  s.object = o;
  ++t.live;
  return {index, s.generation};
}

void Unregister(ObjectId id) {
  Table& t = T();
  if (id.index == 0 || id.index >= t.slots.size()) return;
  Slot& s = t.slots[id.index];
  if (s.generation != id.generation) return;
  s.object = nullptr;
  --t.live;
  // A slot whose generation would wrap is retired, so no handle ever
  // resolves to a newer object.
  if (++s.generation != 0) t.free.push_back(id.index);
}
}  // namespace

Object::Object() : id_(Register(this)) {}
Object::Object(const Object&) : id_(Register(this)) {}
Object::~Object() { Unregister(id_); }

Object* Object::Resolve(ObjectId id) {
  const Table& t = T();
  if (id.index == 0 || id.index >= t.slots.size()) return nullptr;
  const Slot& s = t.slots[id.index];
  return s.generation == id.generation ? s.object : nullptr;
}

std::size_t Object::LiveCount() { return T().live; }

}  // namespace engine
