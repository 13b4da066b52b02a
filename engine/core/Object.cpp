/*
 * Gives each Object a table slot and generation when constructed and empties the slot when
 * destroyed, so an old id resolves to null.
 */
#include "engine/core/Object.h"
#include "engine/core/ObjectTable.h"

#include "engine/core/RuntimeParts.h"

#include <vector>

namespace engine {
namespace {
using Table = detail::ObjectTable;
Table& T() { return detail::Parts().objects; }

// Reuses the last freed slot first. With base 1, after the object {5, 1} dies the next one gets
// {5, 2}.
ObjectId Register(Object* o) {
  Table& t = T();
  std::uint32_t index;
  if (!t.free.empty()) {
    index = t.free.back();
    t.free.pop_back();
  } else {
    index = static_cast<std::uint32_t>(t.slots.size());
    t.slots.push_back({nullptr, t.base});
  }
  Table::Slot& s = t.slots[index];
  s.object = o;
  ++t.live;
  return {index, s.generation};
}

void Unregister(ObjectId id) {
  Table& t = T();
  if (id.index == 0 || id.index >= t.slots.size()) return;
  Table::Slot& s = t.slots[id.index];
  if (s.generation != id.generation) return;
  s.object = nullptr;
  --t.live;
  // A slot whose generation would wrap is retired, so no handle ever
  // resolves to a newer object.
  if (++s.generation != t.base) t.free.push_back(id.index);
}
}  // namespace

Object::Object() : id_(Register(this)) {}
// The copy starts with pendingDestroy_ false, whatever the original's state.
Object::Object(const Object&) : id_(Register(this)) {}
Object::~Object() { Unregister(id_); }

Object* Object::Resolve(ObjectId id) {
  const Table& t = T();
  if (id.index == 0 || id.index >= t.slots.size()) return nullptr;
  const Table::Slot& s = t.slots[id.index];
  // A retired slot is back at the base generation, so its first id matches again, but its object
  // stays null.
  return s.generation == id.generation ? s.object : nullptr;
}

std::size_t Object::LiveCount() { return T().live; }

const ObjectIdTableSlots& ObjectIdTable() { return T().slots; }

}  // namespace engine
