#pragma once
// A snapshot of one Lua environment for leak checks: every table reachable
// from the globals and the registry (loaded modules, the references C++
// holds), each with the first path found to it and its entry count; the
// heap size; and the binding layer's count of references C++ holds on Lua
// values. Taken after a full collection, by a raw walk (table entries, keys,
// metatables, function upvalues, userdata user values; coroutine stacks are
// not walked) that runs no metamethod and allocates nothing in Lua.
//
// Taken against a previous snapshot, the potential leaks are the tables
// present in both whose entry count grew, and the reference count if it
// grew ("references held by C++").
#include "lua/bind/Context.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace shell {

class LuaHeapSnapshot {
 public:
  struct Growth {
    std::string path;
    long long before = 0, after = 0;
  };

  // collect: run a full collection first, so that garbage is not counted
  // (the leak checker always does; benchmarks measure the walk alone).
  static LuaHeapSnapshot Take(lua::bind::Context& env, const LuaHeapSnapshot* previous = nullptr, bool collect = true);

  std::size_t PotentialLeaks() const { return growths_.size(); }
  const std::vector<Growth>& Growths() const { return growths_; }  // largest growth first
  // One line per potential leak: "_G.cache: 3→8 (+5)".
  std::string Text() const;
  // Totals, then the largest growths (or, for a first snapshot, the largest
  // tables), at most maxEntries lines of them.
  std::string Report(std::size_t maxEntries) const;

  double MemoryKB() const { return kb_; }
  long References() const { return references_; }
  std::size_t Tables() const { return tables_.size(); }
  bool Compared() const { return compared_; }
  bool Truncated() const { return truncated_; }  // a chain deeper than the Lua stack allows was cut
  // The path of the table at this address in this snapshot, or "".
  std::string PathOf(const void* table) const;

 private:
  // One object reached, and the step that reached it from its parent:
  // an integer key, or a text in keys_ (".name", "[\"a b\"]", "^upvalue",
  // "<metatable>").
  struct Node {
    int parent;
    std::uint32_t keyLength;  // 0: the step is the integer key `value`
    std::int64_t value;       // the integer key, or the text's offset in keys_
  };
  struct TableRec {
    const void* ptr;
    int node;
    long long count;
  };
  // Objects by address: one number per 16-byte granule (no two Lua objects
  // start in the same one), in blocks of 1 MiB of address space, so that
  // objects allocated one after another share cache lines. Values: the
  // index in tables_, or -1 for an object that is no table.
  struct PtrMap {
    static constexpr int kBlockShift = 20, kGranuleShift = 4;
    static constexpr std::size_t kSlots = std::size_t{1} << (kBlockShift - kGranuleShift);
    std::unordered_map<std::uintptr_t, std::unique_ptr<int[]>> blocks;
    mutable std::uintptr_t lastBase = 0;
    mutable int* last = nullptr;
    std::size_t size = 0;
    bool Find(const void* p, int& value) const;
    bool Insert(const void* p, int value);  // false when present
    int* Block(std::uintptr_t base, bool create) const;
  };
  std::string Path(int node) const;

  std::vector<Node> nodes_;
  std::string keys_;
  std::vector<TableRec> tables_;
  PtrMap visited_;
  std::vector<Growth> growths_;
  double kb_ = 0;
  long references_ = 0;
  bool compared_ = false, truncated_ = false;
  friend class HeapWalk;
};

}  // namespace shell
