#pragma once
// The object table read directly, for loops that resolve many ids per frame
// (Object::Resolve is a call and a runtime look-up per id).
//   const auto& table = engine::ObjectIdTable();
//   Object* o = engine::ResolveIn(table, id);  // null when gone
// Take the table again after anything that may switch runtimes; objects made
// meanwhile are fine, since the reference is to the table, not its storage.
#include "engine/core/Object.h"

#include <cstdint>
#include <vector>

namespace engine {

namespace detail {
struct ObjectTableSlot {
  Object* object = nullptr;
  std::uint32_t generation = 0;
};
}  // namespace detail

using ObjectIdTableSlots = std::vector<detail::ObjectTableSlot>;

// The current runtime's table.
const ObjectIdTableSlots& ObjectIdTable();

inline Object* ResolveIn(const ObjectIdTableSlots& table, ObjectId id) {
  if (id.index >= table.size()) return nullptr;
  const detail::ObjectTableSlot& s = table[id.index];
  return s.generation == id.generation ? s.object : nullptr;
}

}  // namespace engine
