#include "shell/diagnostics/LuaHeapSnapshot.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace shell {
namespace {
std::size_t HashPtr(const void* p) {
  auto v = reinterpret_cast<std::uintptr_t>(p);
  v ^= v >> 33;
  v *= 0xff51afd7ed558ccdULL;
  v ^= v >> 33;
  return static_cast<std::size_t>(v);
}

bool IsIdentifier(const char* s, std::size_t n) {
  if (n == 0 || n > 64 || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  for (std::size_t i = 1; i < n; ++i)
    if (!(std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_')) return false;
  return true;
}

// The key at idx as a path step; reads it raw (no __tostring).
std::string KeyText(lua_State* L, int idx) {
  switch (lua_type(L, idx)) {
    case LUA_TSTRING: {
      std::size_t n = 0;
      const char* s = lua_tolstring(L, idx, &n);
      if (IsIdentifier(s, n)) return std::string(".") + s;
      std::string shown(s, std::min<std::size_t>(n, 32));
      return "[\"" + shown + (n > 32 ? "…" : "") + "\"]";
    }
    case LUA_TNUMBER:
      if (lua_isinteger(L, idx)) return "[" + std::to_string(lua_tointeger(L, idx)) + "]";
      return "[" + std::to_string(lua_tonumber(L, idx)) + "]";
    case LUA_TBOOLEAN: return lua_toboolean(L, idx) ? "[true]" : "[false]";
    default: return std::string("[") + lua_typename(L, lua_type(L, idx)) + "]";
  }
}
}  // namespace

int* LuaHeapSnapshot::PtrMap::Find(const void* p) {
  if (keys.empty()) return nullptr;
  std::size_t mask = keys.size() - 1;
  for (std::size_t i = HashPtr(p) & mask;; i = (i + 1) & mask) {
    if (keys[i] == p) return &values[i];
    if (keys[i] == nullptr) return nullptr;
  }
}
const int* LuaHeapSnapshot::PtrMap::Find(const void* p) const { return const_cast<PtrMap*>(this)->Find(p); }

void LuaHeapSnapshot::PtrMap::Grow() {
  std::vector<const void*> oldKeys = std::move(keys);
  std::vector<int> oldValues = std::move(values);
  std::size_t cap = oldKeys.empty() ? 1024 : oldKeys.size() * 2;
  keys.assign(cap, nullptr);
  values.assign(cap, -1);
  size = 0;
  for (std::size_t i = 0; i < oldKeys.size(); ++i)
    if (oldKeys[i]) Insert(oldKeys[i], oldValues[i]);
}

bool LuaHeapSnapshot::PtrMap::Insert(const void* p, int value) {
  if ((size + 1) * 2 > keys.size()) Grow();
  std::size_t mask = keys.size() - 1;
  for (std::size_t i = HashPtr(p) & mask;; i = (i + 1) & mask) {
    if (keys[i] == p) return false;
    if (keys[i] == nullptr) {
      keys[i] = p;
      values[i] = value;
      ++size;
      return true;
    }
  }
}

// The walk: depth first, each object being walked kept on the Lua stack.
class HeapWalk {
 public:
  HeapWalk(lua_State* L, LuaHeapSnapshot& s) : L_(L), s_(s) {}

  // The table on top, under the given name.
  void Root(const char* name) {
    Visit(-1, [name] { return std::string(name); });
    Run();
  }

 private:
  struct Frame {
    int idx, node, type, step;
    int table;  // index in tables_, for tables
    long long count;
  };

  // The value on top: walked later if it is a new collectable, else popped.
  template <class KeyFn>
  bool Visit(int parent, KeyFn&& key) {
    int t = lua_type(L_, -1);
    if (t != LUA_TTABLE && t != LUA_TFUNCTION && t != LUA_TUSERDATA) {
      lua_pop(L_, 1);
      return false;
    }
    const void* p = lua_topointer(L_, -1);
    if (s_.visited_.Find(p)) {
      lua_pop(L_, 1);
      return false;
    }
    int node = static_cast<int>(s_.nodes_.size());
    s_.nodes_.push_back({parent, key()});
    int table = -1;
    if (t == LUA_TTABLE) {
      table = static_cast<int>(s_.tables_.size());
      s_.tables_.push_back({p, node, 0});
    }
    s_.visited_.Insert(p, table);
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
    lua_settop(L_, f.idx - 1);
    frames_.pop_back();
  }

  void Run() {
    while (!frames_.empty()) {
      Frame& f = frames_.back();
      const int node = f.node;
      if (f.type == LUA_TTABLE) {
        if (f.step == 0) {
          f.step = 1;
          if (lua_getmetatable(L_, f.idx) && Visit(node, [] { return std::string("<metatable>"); })) continue;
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
            lua_pushvalue(L_, -2);
            if (Visit(node, [] { return std::string("<key>"); })) continue;
          }
        } else {
          f.step = 2;
          Visit(node, [this] { return KeyText(L_, -2); });
        }
      } else if (f.type == LUA_TFUNCTION) {
        int n = ++f.step;
        const char* name = lua_getupvalue(L_, f.idx, n);
        if (!name) {
          Finish();
          continue;
        }
        Visit(node, [name, n] { return *name ? std::string("^") + name : "^" + std::to_string(n); });
      } else {  // userdata
        int n = f.step++;
        if (n == 0) {
          if (lua_getmetatable(L_, f.idx)) Visit(node, [] { return std::string("<metatable>"); });
          continue;
        }
        if (lua_getiuservalue(L_, f.idx, n) == LUA_TNONE) {
          Finish();
          continue;
        }
        Visit(node, [n] { return "<uservalue " + std::to_string(n) + ">"; });
      }
    }
  }

  lua_State* L_;
  LuaHeapSnapshot& s_;
  std::vector<Frame> frames_;
};

LuaHeapSnapshot LuaHeapSnapshot::Take(lua::bind::Context& env, const LuaHeapSnapshot* previous) {
  lua_State* L = env.L();
  LuaHeapSnapshot s;
  lua_gc(L, LUA_GCCOLLECT);
  s.kb_ = lua_gc(L, LUA_GCCOUNT) + lua_gc(L, LUA_GCCOUNTB) / 1024.0;
  s.references_ = env.LiveReferences();
  if (previous) s.visited_.keys.reserve(previous->visited_.keys.size());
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
      const int* old = previous->visited_.Find(t.ptr);
      if (!old || *old < 0) continue;
      long long before = previous->tables_[*old].count;
      if (t.count > before) s.growths_.push_back({s.Path(t.node), before, t.count});
    }
    if (s.references_ > previous->references_)
      s.growths_.push_back({"references held by C++", previous->references_, s.references_});
    std::stable_sort(s.growths_.begin(), s.growths_.end(), [](const Growth& a, const Growth& b) {
      return a.after - a.before > b.after - b.before;
    });
  }
  return s;
}

std::string LuaHeapSnapshot::Path(int node) const {
  std::vector<const std::string*> parts;
  for (int n = node; n >= 0; n = nodes_[n].parent) parts.push_back(&nodes_[n].key);
  std::string out;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) out += **it;
  return out;
}

std::string LuaHeapSnapshot::PathOf(const void* table) const {
  const int* i = visited_.Find(table);
  return i && *i >= 0 ? Path(tables_[*i].node) : std::string();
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
    std::size_t n = std::min(maxEntries, largest.size());
    std::partial_sort(largest.begin(), largest.begin() + n, largest.end(),
                      [](const TableRec* a, const TableRec* b) { return a->count > b->count; });
    for (std::size_t i = 0; i < n; ++i)
      out += "\n" + Path(largest[i]->node) + ": " + std::to_string(largest[i]->count) + " entries";
  }
  return out;
}

}  // namespace shell
