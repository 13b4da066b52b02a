/*
 * Walks the Lua object graph with an explicit frame stack and records each new object as a node
 * that points to its parent. Take runs the walk from the globals and then the registry, and
 * compares entry counts with an earlier snapshot by table address. visited_ both stops cycles and
 * maps an address to its index in tables_, which the comparison and PathOf rely on. Paths are
 * stored as single steps and joined only when a report or a growth entry needs them.
 */
#include "shell/diagnostics/LuaHeapSnapshot.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <type_traits>

namespace shell {
namespace {
bool IsIdentifier(const char* s, std::size_t n) {
  if (n == 0 || n > 64 || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  for (std::size_t i = 1; i < n; ++i)
    if (!(std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_')) return false;
  return true;
}

// Appends the key at idx as a path step; reads it raw (no __tostring).
void AppendKey(lua_State* L, int idx, std::string& out) {
  switch (lua_type(L, idx)) {
    case LUA_TSTRING: {
      std::size_t n = 0;
      // Reached only for real strings: lua_tolstring converts a number in place, and changing a
      // key that way would confuse the lua_next still iterating over it.
      const char* s = lua_tolstring(L, idx, &n);
      if (IsIdentifier(s, n)) {
        out += '.';
        out.append(s, n);
      } else {
        out += "[\"";
        // Keys that are no identifier are cut to 32 bytes, so one long key cannot swamp a report
        // line; identifiers of up to 64 characters are written whole.
        out.append(s, std::min<std::size_t>(n, 32));
        out += n > 32 ? "…\"]" : "\"]";
      }
      return;
    }
    case LUA_TNUMBER:
      out += "[" + std::to_string(lua_tonumber(L, idx)) + "]";
      return;
    case LUA_TBOOLEAN:
      out += lua_toboolean(L, idx) ? "[true]" : "[false]";
      return;
    default:
      out += std::string("[") + lua_typename(L, lua_type(L, idx)) + "]";
  }
}
}  // namespace

int* LuaHeapSnapshot::PtrMap::Block(std::uintptr_t base, bool create) const {
  // Testing last first matters because lastBase starts at 0, which is also a possible base. The
  // cached pointer survives a rehash of blocks, as the arrays are separate heap allocations.
  if (last && base == lastBase) return last;
  auto it = blocks.find(base);
  if (it == blocks.end()) {
    if (!create) return nullptr;
    auto& self = const_cast<PtrMap&>(*this);
    it = self.blocks.emplace(base, std::make_unique<int[]>(kSlots)).first;  // zeroed: absent
  }
  lastBase = base;
  last = it->second.get();
  return last;
}

bool LuaHeapSnapshot::PtrMap::Find(const void* p, int& value) const {
  auto v = reinterpret_cast<std::uintptr_t>(p);
  const int* block = Block(v >> kBlockShift, false);
  if (!block) return false;
  // With shifts of 20 and 4, address 0x12345670 lies in block 0x123, slot 0x4567. Slots hold value
  // + 2, so 0 can mean absent: -1 is stored as 1 and table index 0 as 2.
  int stored = block[(v >> kGranuleShift) & (kSlots - 1)];
  if (stored == 0) return false;
  value = stored - 2;
  return true;
}

bool LuaHeapSnapshot::PtrMap::Insert(const void* p, int value) {
  auto v = reinterpret_cast<std::uintptr_t>(p);
  int& slot = Block(v >> kBlockShift, true)[(v >> kGranuleShift) & (kSlots - 1)];
  if (slot != 0) return false;
  slot = value + 2;
  ++size;
  return true;
}

// The walk: depth first, each object being walked kept on the Lua stack.
class HeapWalk {
  using Node = LuaHeapSnapshot::Node;

 public:
  HeapWalk(lua_State* L, LuaHeapSnapshot& s) : L_(L), s_(s) {}

  // The table on top, under the given name.
  void Root(const char* name) {
    Visit(-1, [name](std::string& key) { key += name; });
    Run();
  }

 private:
  struct Frame {
    // idx is the object's absolute stack position, which stays valid while children are pushed
    // above it; step is where Run resumes this object.
    int idx, node, type, step;
    int table;  // index in tables_, for tables
    long long count;
  };

  // The value on top: walked later if it is a new collectable, else popped.
  // key appends the step's text, unless the step is an integer key (see
  // VisitValue).
  template <class KeyFn>
  bool Visit(int parent, KeyFn&& key) {
    // Consumes the top value in every case: a rejected value is popped here, an accepted one stays
    // until Finish removes it. The result is true only if a frame was pushed. The first path to
    // reach an object wins, because later arrivals fail the Insert.
    int t = lua_type(L_, -1);
    if (t != LUA_TTABLE && t != LUA_TFUNCTION && t != LUA_TUSERDATA) {
      lua_pop(L_, 1);
      return false;
    }
    const void* p = lua_topointer(L_, -1);
    // The index the table is about to get; it holds because the record is pushed below before
    // anything else can be added to tables_.
    int table = t == LUA_TTABLE ? static_cast<int>(s_.tables_.size()) : -1;
    if (!s_.visited_.Insert(p, table)) {
      lua_pop(L_, 1);
      return false;
    }
    int node = static_cast<int>(s_.nodes_.size());
    std::size_t offset = s_.keys_.size();
    if constexpr (std::is_invocable_v<KeyFn, std::string&>) {
      // A text step must append at least one byte, since keyLength 0 marks an integer key. The
      // callback may read the Lua key at -2, so it has to run before the stack changes.
      key(s_.keys_);
      s_.nodes_.push_back(
          {parent, static_cast<std::uint32_t>(s_.keys_.size() - offset), static_cast<std::int64_t>(offset)});
    } else {
      s_.nodes_.push_back({parent, 0, key()});  // an integer key
    }
    if (table >= 0) s_.tables_.push_back({p, node, 0});
    // Makes room for what one step puts above the object, at most a key, its value and a copy of
    // the key. On failure the object keeps its node, and a table its count of 0, but its contents
    // are not walked.
    if (!lua_checkstack(L_, 6)) {
      s_.truncated_ = true;
      lua_pop(L_, 1);
      return false;
    }
    frames_.push_back({lua_gettop(L_), node, t, 0, table, 0});
    return true;
  }

  void Finish() {
    Frame& f = frames_.back();
    if (f.table >= 0) s_.tables_[f.table].count = f.count;
    // Removes the object with everything above it, which leaves the parent's stack as it was
    // before the child was pushed; a parent table finds its key on top again, ready for lua_next.
    lua_settop(L_, f.idx - 1);
    frames_.pop_back();
  }

  void Run() {
    while (!frames_.empty()) {
      // Visit may grow frames_ and invalidate f, so each branch updates step and count before
      // calling it and does not touch f afterwards.
      Frame& f = frames_.back();
      const int node = f.node;
      if (f.type == LUA_TTABLE) {
        if (f.step == 0) {
          f.step = 1;
          if (lua_getmetatable(L_, f.idx) && Visit(node, [](std::string& k) { k += "<metatable>"; })) continue;
        } else if (f.step == 1) {
          lua_pushnil(L_);
          f.step = 2;
        } else if (f.step == 2) {
          if (!lua_next(L_, f.idx)) {
            Finish();
            continue;
          }
          ++f.count;
          f.step = 3;
          int kt = lua_type(L_, -2);
          if (kt == LUA_TTABLE || kt == LUA_TFUNCTION || kt == LUA_TUSERDATA) {
            // A copy is visited because the key itself must stay below the value for the value's
            // step and for the next lua_next.
            lua_pushvalue(L_, -2);
            if (Visit(node, [](std::string& k) { k += "<key>"; })) continue;
          }
        } else {
          f.step = 2;
          if (lua_isinteger(L_, -2))
            Visit(node, [this] { return static_cast<std::int64_t>(lua_tointeger(L_, -2)); });
          else
            Visit(node, [this](std::string& k) { AppendKey(L_, -2, k); });
        }
      } else if (f.type == LUA_TFUNCTION) {
        int n = ++f.step;
        const char* name = lua_getupvalue(L_, f.idx, n);
        if (!name) {
          Finish();
          continue;
        }
        // C functions have upvalues with empty names, so these are shown by position, such as
        // "^1".
        Visit(node, [name, n](std::string& k) { k += *name ? std::string("^") + name : "^" + std::to_string(n); });
      } else {  // userdata
        int n = f.step++;
        if (n == 0) {
          if (lua_getmetatable(L_, f.idx)) Visit(node, [](std::string& k) { k += "<metatable>"; });
          continue;
        }
        // User values are numbered from 1, which is why step 0 is free for the metatable. A
        // missing one still pushes nil; Finish clears it.
        if (lua_getiuservalue(L_, f.idx, n) == LUA_TNONE) {
          Finish();
          continue;
        }
        Visit(node, [n](std::string& k) { k += "<uservalue " + std::to_string(n) + ">"; });
      }
    }
  }

  lua_State* L_;
  LuaHeapSnapshot& s_;
  std::vector<Frame> frames_;
};

LuaHeapSnapshot LuaHeapSnapshot::Take(lua::bind::Context& env, const LuaHeapSnapshot* previous, bool collect) {
  lua_State* L = env.L();
  LuaHeapSnapshot s;
  if (collect) lua_gc(L, LUA_GCCOLLECT);
  // LUA_GCCOUNT gives whole KB and LUA_GCCOUNTB the remaining bytes: 2048 and 512 make 2048.5.
  // Read before the walk, so it describes the heap as the collection left it.
  s.kb_ = lua_gc(L, LUA_GCCOUNT) + lua_gc(L, LUA_GCCOUNTB) / 1024.0;
  s.references_ = env.LiveReferences();
  if (previous) {
    // Room for an eighth more than last time, 9000 nodes after 8000, usually avoids regrowing
    // large vectors during the walk.
    s.nodes_.reserve(previous->nodes_.size() + previous->nodes_.size() / 8);
    s.tables_.reserve(previous->tables_.size() + previous->tables_.size() / 8);
    s.keys_.reserve(previous->keys_.size() + previous->keys_.size() / 8);
  }
  int top = lua_gettop(L);
  if (!lua_checkstack(L, 8)) throw std::runtime_error("Lua leak check: the Lua stack is full");
  HeapWalk walk(L, s);
  lua_pushglobaltable(L);
  walk.Root("_G");
  lua_pushvalue(L, LUA_REGISTRYINDEX);
  walk.Root("registry");
  lua_settop(L, top);

  if (previous) {
    s.compared_ = true;
    for (const TableRec& t : s.tables_) {
      int old = -1;
      // A negative index means the address held a function or userdata last time, so there is no
      // earlier count to compare.
      if (!previous->visited_.Find(t.ptr, old) || old < 0) continue;
      long long before = previous->tables_[old].count;
      if (t.count > before) s.growths_.push_back({s.Path(t.node), before, t.count});
    }
    if (s.references_ > previous->references_)
      s.growths_.push_back({"references held by C++", previous->references_, s.references_});
    // Stable, so equal growths keep the order of the walk, with the reference count after tables
    // that grew as much.
    std::stable_sort(s.growths_.begin(), s.growths_.end(),
                     [](const Growth& a, const Growth& b) { return a.after - a.before > b.after - b.before; });
  }
  return s;
}

std::string LuaHeapSnapshot::Path(int node) const {
  std::vector<std::string> parts;
  // Climbs from the object to its root, whose parent is -1, then joins the steps in reverse:
  // "[3]", ".cache", "_G" become "_G.cache[3]".
  for (int n = node; n >= 0; n = nodes_[n].parent) {
    const Node& k = nodes_[n];
    parts.push_back(k.keyLength ? keys_.substr(static_cast<std::size_t>(k.value), k.keyLength)
                                : "[" + std::to_string(k.value) + "]");
  }
  std::string out;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) out += *it;
  return out;
}

std::string LuaHeapSnapshot::PathOf(const void* table) const {
  int i = -1;
  return visited_.Find(table, i) && i >= 0 ? Path(tables_[i].node) : std::string();
}

std::string LuaHeapSnapshot::Text() const {
  std::string out;
  for (const Growth& g : growths_) {
    if (!out.empty()) out += "\n";
    out += g.path + ": " + std::to_string(g.before) + "→" + std::to_string(g.after) + " (+" +
           std::to_string(g.after - g.before) + ")";
  }
  return out;
}

std::string LuaHeapSnapshot::Report(std::size_t maxEntries) const {
  char kb[32];
  std::snprintf(kb, sizeof kb, "%.2f", kb_);
  std::string out = "Lua heap: " + std::string(kb) + " KB, " + std::to_string(tables_.size()) + " tables, " +
                    std::to_string(references_) + " references held by C++";
  if (compared_) {
    out += "; potential leaks: " + std::to_string(growths_.size());
    for (std::size_t i = 0; i < growths_.size() && i < maxEntries; ++i) {
      const Growth& g = growths_[i];
      out += "\n" + g.path + ": " + std::to_string(g.before) + "→" + std::to_string(g.after) + " (+" +
             std::to_string(g.after - g.before) + ")";
    }
  } else {
    std::vector<const TableRec*> largest;
    for (const TableRec& t : tables_) largest.push_back(&t);
    // The clamp keeps begin() + n within the vector when there are fewer tables than maxEntries.
    std::size_t n = std::min(maxEntries, largest.size());
    std::partial_sort(largest.begin(), largest.begin() + n, largest.end(),
                      [](const TableRec* a, const TableRec* b) { return a->count > b->count; });
    for (std::size_t i = 0; i < n; ++i)
      out += "\n" + Path(largest[i]->node) + ": " + std::to_string(largest[i]->count) + " entries";
  }
  return out;
}

}  // namespace shell
