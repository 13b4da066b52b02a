/*
 * Owns a Lua state and the lookup tables for registered classes and enums, runs Lua code in that
 * state and turns its failures into LuaError. Run loads a chunk and passes it to Call, which
 * installs MessageHandler; the handler stores a traceback that ThrowCallError then moves into the
 * exception. RefSlot and ReleaseLater release nothing on the spot: they fill a mutex-guarded queue
 * that Tick empties, on the thread that uses the state. Shutdown closes the queue, then the Lua
 * state, then frees the bindings.
 */
#include "lua/bind/Context.h"

#include "lua/bind/Class.h"

#include <algorithm>
#include <cstdlib>

namespace lua::bind {

// Ids are shared by the whole process, so one context may see gaps in them.
int NextTypeId() {
  static std::atomic<int> next{0};
  return next++;
}

// Sharing ownership of the queue lets a slot outlive its context and still lock the mutex on
// destruction.
RefSlot::RefSlot(Context* context, int ref) : context_(context), L_(context->L()), queue_(context->queue()), ref_(ref) {
  queue_->liveRefs.fetch_add(1);
}

RefSlot::~RefSlot() {
  std::lock_guard lock(queue_->mutex);
  queue_->liveRefs.fetch_sub(1);
  // Once closed, the registry is gone or going, so the number is simply dropped.
  if (!queue_->closed) queue_->refs.push_back(ref_);
}

Context::Context() {
  L_ = luaL_newstate();
  if (L_ == nullptr) throw std::bad_alloc();
  *static_cast<Context**>(lua_getextraspace(L_)) = this;
  // Objects handed to Lua, by identity; weak values so the cache keeps
  // nothing alive.
  lua_newtable(L_);
  lua_createtable(L_, 0, 1);
  lua_pushliteral(L_, "v");
  lua_setfield(L_, -2, "__mode");
  lua_setmetatable(L_, -2);
  identityCacheRef_ = luaL_ref(L_, LUA_REGISTRYINDEX);
}

Context::~Context() {
  {
    std::lock_guard lock(queue_->mutex);
    // Set under the lock, so no RefSlot can add a reference after the clear below.
    queue_->closed.store(true, std::memory_order_release);
    queue_->refs.clear();
  }
  lua_close(L_);  // finalisers may still queue objects
  std::vector<std::shared_ptr<void>> objects;
  {
    std::lock_guard lock(queue_->mutex);
    // Swapped out and destroyed without the lock, because an object's destructor may drop a
    // RefSlot, which takes the same mutex.
    objects.swap(queue_->objects);
  }
  objects.clear();
  // Must follow lua_close: Lua functions and finalisers may use these bindings until then.
  owned_.clear();
}

lua::bind::Namespace Context::Global() { return lua::bind::Namespace(this, ""); }

lua::bind::Namespace Context::Namespace(std::string_view dotted) {
  lua::bind::Namespace ns(this, std::string(dotted));
  ns.Touch();
  return ns;
}

void Context::Tick() {
  // Objects first: their destructors drop references that go in the same
  // pass. A destructor that drops yet more objects is handled by the loop.
  for (int round = 0; round < 8; ++round) {
    std::vector<int> refs;
    std::vector<std::shared_ptr<void>> objects;
    {
      std::lock_guard lock(queue_->mutex);
      objects.swap(queue_->objects);
    }
    objects.clear();  // destructors run here, outside any Lua call
    {
      std::lock_guard lock(queue_->mutex);
      refs.swap(queue_->refs);
    }
    for (int ref : refs) luaL_unref(L_, LUA_REGISTRYINDEX, ref);
    // Stops only when this round released no references and no new objects arrived. After eight
    // rounds the rest waits for the next Tick.
    if (refs.empty()) {
      std::lock_guard lock(queue_->mutex);
      if (queue_->objects.empty()) break;
    }
  }
}

std::size_t Context::PendingReleases() const {
  std::lock_guard lock(queue_->mutex);
  return queue_->refs.size() + queue_->objects.size();
}

void Context::ReleaseLater(std::shared_ptr<void> object) {
  std::lock_guard lock(queue_->mutex);
  queue_->objects.push_back(std::move(object));
}

std::vector<std::string> Context::Surface() const {
  std::vector<std::string> lines = surface_;
  for (const auto& c : classStore_) {
    lines.push_back(c->name + " class");
    if (c->constructors) lines.push_back(c->name + "() constructor");
    // Drops the two-character prefix: "m:Dot" is listed as "Dot".
    for (const auto& [member, kind] : c->surface) lines.push_back(c->name + "." + member.substr(2) + " " + kind);
  }
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  return lines;
}

const MemberDoc* Context::DocFor(const std::string& name) const {
  if (auto it = docs_.find(name); it != docs_.end()) return &it->second;
  // "Derived.member": look for the member on the bases.
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return nullptr;
  // "Glazier.RoleVision.x" splits at the last dot into the class "Glazier.RoleVision" and ".x",
  // which is then appended to each base's name in turn.
  const ClassInfo* c = ClassByName(name.substr(0, dot));
  for (c = c ? c->base : nullptr; c != nullptr; c = c->base)
    if (auto it = docs_.find(c->name + name.substr(dot)); it != docs_.end()) return &it->second;
  return nullptr;
}

int Context::MessageHandler(lua_State* L) {
  const char* msg = lua_tostring(L, 1);
  if (msg == nullptr) {
    if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING) {
      msg = lua_tostring(L, -1);
    } else {
      msg = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
    }
  }
  // The traceback has to be taken here, while the failed call's stack still exists; after
  // lua_pcall returns it is unwound.
  luaL_traceback(L, L, nullptr, 1);
  From(L).traceback_ = lua_tostring(L, -1);
  lua_pop(L, 1);
  lua_pushstring(L, msg);
  return 1;
}

void Context::Call(int nargs, int nresults) {
  // With 5 values on the stack and nargs 2, the function is at 3. The handler takes index 3 and
  // moves the function to 4; removing it afterwards leaves the results, or the error object,
  // starting at 3.
  int fn = lua_gettop(L_) - nargs;
  lua_pushcfunction(L_, &MessageHandler);
  lua_insert(L_, fn);
  int status = lua_pcall(L_, nargs, nresults, fn);
  lua_remove(L_, fn);
  if (status != LUA_OK) ThrowCallError(status);
}

void Context::Run(std::string_view code, const char* chunkName, int nresults) {
  if (luaL_loadbuffer(L_, code.data(), code.size(), chunkName) != LUA_OK) ThrowCallError(LUA_ERRSYNTAX);
  Call(0, nresults);
}

void Context::ThrowCallError(int status) {
  // Copied before the pop, since Lua may collect the string once it leaves the stack.
  std::string message = lua_tostring(L_, -1) ? lua_tostring(L_, -1) : "(error object is not a string)";
  lua_pop(L_, 1);
  // Errors raised before the handler ran (memory) leave no traceback.
  std::string traceback = status == LUA_ERRRUN ? TakeTraceback() : std::string();
  traceback_.clear();
  throw LuaError(std::move(message), std::move(traceback));
}

const char* Context::RunningBindingName(lua_State* L) const {
  lua_Debug ar;
  if (lua_getstack(L, 0, &ar) && lua_getinfo(L, "f", &ar)) {
    lua_CFunction f = lua_tocfunction(L, -1);
    lua_pop(L, 1);
    // Light functions carry no upvalue, so the C function pointer is the only key. Bindings
    // sharing one pointer report the name noted first.
    auto it = light_.find(f);
    if (it != light_.end()) return it->second->name.c_str();
  }
  return "?";
}

ClassInfo* Context::ClassByMetatable(const void* metatable) const {
  auto it = byMetatable_.find(metatable);
  return it == byMetatable_.end() ? nullptr : it->second;
}

ClassInfo* Context::ClassByType(std::type_index type) const {
  auto it = byType_.find(type);
  return it == byType_.end() ? nullptr : it->second;
}

ClassInfo& Context::AddClass(int typeId, std::type_index type, std::string name) {
  if (FindClass(typeId) != nullptr) throw std::logic_error("class registered twice: " + name);
  classStore_.push_back(std::make_unique<ClassInfo>());
  ClassInfo& info = *classStore_.back();
  info.name = std::move(name);
  info.typeId = typeId;
  // Type id 5 in a table of 3 grows it to 6, with null for the ids not registered here.
  if (static_cast<int>(classes_.size()) <= typeId) classes_.resize(typeId + 1, nullptr);
  classes_[typeId] = &info;
  byType_[type] = &info;
  return info;
}

// Both identity pointers must already be set in info, as they become the lookup keys.
void Context::SetClassMetatable(ClassInfo& info) {
  byMetatable_[info.metatable] = &info;
  byTable_[info.classTable] = &info;
}

ClassInfo* Context::ClassByName(std::string_view name) const {
  ClassInfo* shortMatch = nullptr;
  int shortMatches = 0;
  for (const auto& c : classStore_) {
    // A full match wins at once, even after short matches. "RoleVision" finds "Glazier.RoleVision"
    // only while no other class ends in that name; otherwise the result is null.
    if (c->name == name) return c.get();
    std::string_view n = c->name;
    std::size_t dot = n.rfind('.');
    if (dot != std::string_view::npos && n.substr(dot + 1) == name) {
      shortMatch = c.get();
      ++shortMatches;
    }
  }
  return shortMatches == 1 ? shortMatch : nullptr;
}

ClassInfo* Context::ClassByTable(const void* classTable) const {
  auto it = byTable_.find(classTable);
  return it == byTable_.end() ? nullptr : it->second;
}

EnumInfo& Context::AddEnum(int typeId, std::string name) {
  if (FindEnum(typeId) != nullptr) throw std::logic_error("enum registered twice: " + name);
  enumStore_.push_back(std::make_unique<EnumInfo>());
  EnumInfo& info = *enumStore_.back();
  info.name = std::move(name);
  if (static_cast<int>(enums_.size()) <= typeId) enums_.resize(typeId + 1, nullptr);
  enums_[typeId] = &info;
  return info;
}

}  // namespace lua::bind
