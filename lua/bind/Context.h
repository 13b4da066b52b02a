#pragma once
// One Lua environment and everything the binding layer knows about it: the
// registered classes and enums, the identity cache of objects handed to Lua,
// the references C++ holds on Lua values, and the queue of references and
// objects to release in the per-frame housekeeping (Tick).
//
// The context travels with its lua_State (in the state's extra space), so a
// bound function finds it without any process-wide state; several contexts
// can live side by side.
#include "lua/bind/Error.h"
#include "lua/bind/Lua.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace lua::bind {

class Context;
class Namespace;

// A small dense number per C++ type, used to find its class description.
int NextTypeId();
template <class T>
int TypeIdOf() {
  static const int id = NextTypeId();
  return id;
}

enum class ClassKind {
  Value,   // copied into the userdata (vectors, colours, ...)
  Shared,  // plain C++ objects shared with Lua through std::shared_ptr
  Handle,  // engine objects: a generation-checked handle, null once destroyed
};

// One bound callable (method, static method, constructor, operator).
struct Binding {
  virtual ~Binding() = default;
  std::string name;  // "Vector3.Dot"
  // For overload resolution: do the values from stack index `first` to the
  // top fit this callable's parameters?
  bool (*match)(lua_State* L, const Binding* self, int first) = nullptr;
  // Converts the arguments from `first` on, calls, pushes the results and
  // returns their number. Raises Lua errors; C++ exceptions are caught by
  // the caller's funnel.
  int (*invoke)(lua_State* L, const Binding* self, int first) = nullptr;
  int first = 1;                   // stack index of the first argument when called directly
  lua_CFunction direct = nullptr;  // lua_CFunction with the binding as upvalue 1
  // For callables without state (captureless lambdas, Fn<&f>): a plain
  // lua_CFunction with no upvalue; its name is found on the error path only.
  lua_CFunction light = nullptr;
};

// Several callables under one name, tried in registration order.
struct OverloadSet {
  std::string name;
  int first = 1;
  int shown = 1;  // first stack index listed in "no overload" errors (skips self)
  std::vector<const Binding*> items;
};

// A property (or field) of instances or of a class table.
struct PropertyInfo {
  virtual ~PropertyInfo() = default;
  std::string name;  // "Transform.position"
  // Instance: self at 1. Static: the class table at 1. Push the value.
  int (*get)(lua_State* L, const PropertyInfo* self) = nullptr;
  // Instance: self at 1, value at 3. Static: the value at 3.
  int (*set)(lua_State* L, const PropertyInfo* self) = nullptr;
};

struct ClassInfo {
  std::string name;  // qualified: "Glazier.RoleVision"
  ClassKind kind = ClassKind::Shared;
  int typeId = -1;
  std::size_t valueSize = 0;
  ClassInfo* base = nullptr;
  std::vector<ClassInfo*> derived;
  void* (*toBase)(void* p) = nullptr;             // pointer of this class -> pointer of base
  void* (*fromBox)(void* box) = nullptr;          // userdata -> pointer of this class, null once destroyed
  void* (*fromMostDerived)(void* p) = nullptr;    // dynamic_cast<void*> result -> pointer of this class
  void* (*fromHandleRoot)(void* root) = nullptr;  // handle classes: root object -> pointer of this class
  void* (*castRoot)(void* root) = nullptr;        // handle classes: dynamic_cast of a root object, or null
  const void* metatable = nullptr;                // identity of the instance metatable
  const void* classTable = nullptr;               // identity of the class table
  int metatableRef = LUA_NOREF;
  int membersRef = LUA_NOREF;  // instance members: functions and property markers
  int classTableRef = LUA_NOREF;
  int staticsRef = LUA_NOREF;  // static property markers
  bool indexIsFunction = false;

  // Bookkeeping for overloads, inheritance and the surface list.
  std::map<std::string, OverloadSet*> methods, statics;
  std::map<std::string, const PropertyInfo*> properties, staticProperties;
  std::map<std::string, std::string> surface;  // "m:name" (member, static, meta) -> kind, own and inherited
  std::map<std::string, bool> own;             // members declared by this class itself
  OverloadSet* constructors = nullptr;

  bool IsA(const ClassInfo* other) const {
    for (const ClassInfo* c = this; c != nullptr; c = c->base)
      if (c == other) return true;
    return false;
  }
  // Converts a pointer of this class to a pointer of `to` (a base); null
  // when `to` is not one.
  void* Cast(void* p, const ClassInfo* to) const {
    for (const ClassInfo* c = this; c != to; c = c->base) {
      if (c->toBase == nullptr) return nullptr;
      p = c->toBase(p);
    }
    return p;
  }
};

// What the scripts are told about one registered name: its signature
// ("(serial: int64, id: int, body: bytes)", ": boolean") and a one-line meaning.
struct MemberDoc {
  std::string signature;
  std::string meaning;
};

struct EnumInfo {
  std::string name;
  int tableRef = LUA_NOREF;
  std::map<std::int64_t, std::string> names;
};

// A registry reference held by C++. Released through the context's queue,
// so dropping one on any thread is safe; the release happens in Tick.
struct ReleaseQueue {
  std::mutex mutex;
  std::atomic<bool> closed{false};  // read without the lock on every call
  std::vector<int> refs;
  std::vector<std::shared_ptr<void>> objects;
  std::atomic<long> liveRefs{0};
};

class RefSlot {
 public:
  RefSlot(Context* context, int ref);
  ~RefSlot();
  RefSlot(const RefSlot&) = delete;
  RefSlot& operator=(const RefSlot&) = delete;
  int ref() const { return ref_; }
  // The context, or null once it was closed.
  Context* context() const { return queue_->closed.load(std::memory_order_acquire) ? nullptr : context_; }
  lua_State* state() const { return queue_->closed.load(std::memory_order_acquire) ? nullptr : L_; }

 private:
  Context* context_;
  lua_State* L_;
  std::shared_ptr<ReleaseQueue> queue_;
  int ref_;
};

class Context {
 public:
  Context();
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  lua_State* L() const { return L_; }
  static Context& From(lua_State* L) { return **static_cast<Context**>(lua_getextraspace(L)); }

  // The global table, and a namespace table below it ("Glazier", "Brisk.UI"),
  // created on first use.
  lua::bind::Namespace Global();
  lua::bind::Namespace Namespace(std::string_view dotted);

  // Per-frame housekeeping: releases the references and objects that Lua
  // (through __gc) and C++ (by dropping LuaRef copies) let go of.
  void Tick();
  // References C++ holds on Lua values right now (for leak checks).
  long LiveReferences() const { return queue_->liveRefs.load(); }
  // Released references and objects waiting for the next Tick.
  std::size_t PendingReleases() const;

  // Every name registered, one line each ("Vector3.Dot static-method"), sorted.
  std::vector<std::string> Surface() const;
  // Documentation of a name as Surface lists it ("Vector3.Dot"); a member a
  // class inherits has its base's. Null when none was given.
  void SetDoc(const std::string& name, MemberDoc doc) { docs_[name] = std::move(doc); }
  const MemberDoc* DocFor(const std::string& name) const;

  // Message handler for lua_pcall: keeps the traceback (see TakeTraceback)
  // and returns the error text (a non-string error object is described).
  static int MessageHandler(lua_State* L);
  std::string TakeTraceback() { return std::move(traceback_); }
  // Protected call of the function below nargs arguments on the stack;
  // throws LuaError with the message and traceback. Pops the function and
  // arguments and leaves nresults values.
  void Call(int nargs, int nresults);
  // Loads and runs Lua text as chunk `chunkName` ("@Launch" names a file
  // "Launch" in messages); leaves nresults values. Throws LuaError.
  void Run(std::string_view code, const char* chunkName, int nresults = 0);
  // The same with MessageHandler already pushed at stack index handler
  // (below the function); the handler stays.
  void CallWithHandler(int handler, int nargs, int nresults) {
    int status = lua_pcall(L_, nargs, nresults, handler);
    if (status != LUA_OK) ThrowCallError(status);
  }

  // Internals used by the templates of the layer.
  ClassInfo* FindClass(int typeId) const {
    return typeId < static_cast<int>(classes_.size()) ? classes_[typeId] : nullptr;
  }
  ClassInfo* ClassByMetatable(const void* metatable) const;
  ClassInfo* ClassByType(std::type_index type) const;
  ClassInfo* ClassByTable(const void* classTable) const;
  ClassInfo* ClassByName(std::string_view name) const;  // qualified, or the last part when unique
  EnumInfo* FindEnum(int typeId) const { return typeId < static_cast<int>(enums_.size()) ? enums_[typeId] : nullptr; }
  ClassInfo& AddClass(int typeId, std::type_index type, std::string name);
  EnumInfo& AddEnum(int typeId, std::string name);
  void SetClassMetatable(ClassInfo& info);  // after the metatable and class table are built
  template <class B>
  B& Own(std::unique_ptr<B> item) {
    B& ref = *item;
    owned_.push_back(
        std::unique_ptr<void, void (*)(void*)>(item.release(), [](void* p) { delete static_cast<B*>(p); }));
    return ref;
  }
  int identityCacheRef() const { return identityCacheRef_; }
  // Light bindings: the name of the bound function running at level 0.
  void NoteLight(const Binding& b) { light_.emplace(b.light, &b); }
  const char* RunningBindingName(lua_State* L) const;
  [[noreturn]] void ThrowCallError(int status);  // error object on top, popped
  void AddSurface(std::string line) { surface_.push_back(std::move(line)); }
  const std::shared_ptr<ReleaseQueue>& queue() const { return queue_; }
  // Queues an object whose last Lua owner was collected.
  void ReleaseLater(std::shared_ptr<void> object);

 private:
  lua_State* L_ = nullptr;
  std::shared_ptr<ReleaseQueue> queue_ = std::make_shared<ReleaseQueue>();
  std::vector<ClassInfo*> classes_;  // by type id
  std::vector<EnumInfo*> enums_;     // by type id
  std::unordered_map<const void*, ClassInfo*> byMetatable_;
  std::unordered_map<std::type_index, ClassInfo*> byType_;
  std::unordered_map<const void*, ClassInfo*> byTable_;
  std::unordered_map<lua_CFunction, const Binding*> light_;
  std::deque<std::unique_ptr<ClassInfo>> classStore_;
  std::deque<std::unique_ptr<EnumInfo>> enumStore_;
  std::vector<std::unique_ptr<void, void (*)(void*)>> owned_;
  std::vector<std::string> surface_;  // namespaces and enums
  std::map<std::string, MemberDoc> docs_;
  int identityCacheRef_ = LUA_NOREF;
  std::string traceback_;
};

}  // namespace lua::bind
