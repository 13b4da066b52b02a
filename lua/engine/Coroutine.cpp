/*
 * Runs Lua coroutines as engine routines owned by a behaviour. StartCoroutine takes a shell
 * Routine out of its box, or has LuaCoroutine prepare a Lua thread with its arguments, and starts
 * the result on the behaviour. RunThread then alternates between resuming the thread and awaiting
 * what it yielded, until the thread returns or fails. The script gets a CoroutineHandle, which
 * StopCoroutine uses to find the routine again.
 */
#include "lua/engine/Coroutine.h"

#include "engine/core/Behaviour.h"
#include "engine/core/Log.h"
#include "engine/web/WebRequest.h"
#include "lua/engine/Engine.h"

namespace lua::engine {
namespace {

// The shared object of class T at idx, or null; never raises, as it runs
// between resumes, outside any Lua call.
template <class T>
std::shared_ptr<T> SharedAt(lua_State* L, int idx) {
  const lua::bind::ClassInfo* info = lua::bind::ClassAt(L, idx);
  const lua::bind::ClassInfo* want = lua::bind::Context::From(L).FindClass(lua::bind::TypeIdOf<T>());
  // The class must match exactly, which is what makes the casts below valid; an object of a
  // derived class gives null.
  if (info == nullptr || want == nullptr || info != want) return nullptr;
  auto* box = static_cast<lua::bind::SharedBox*>(lua_touserdata(L, idx));
  if (box->ptr == nullptr) return nullptr;
  // Shares ownership with the box, so the object survives after its Lua value is popped or
  // collected.
  return std::shared_ptr<T>(box->owner, static_cast<T*>(box->ptr));
}

template <class T>
const T* ValueAt(lua_State* L, int idx) {
  const lua::bind::ClassInfo* want = lua::bind::Context::From(L).FindClass(lua::bind::TypeIdOf<T>());
  // When there is no metatable, lua_getmetatable pushes nothing, so this early return leaves the
  // stack balanced.
  if (want == nullptr || lua_type(L, idx) != LUA_TUSERDATA || !lua_getmetatable(L, idx)) return nullptr;
  const void* mt = lua_topointer(L, -1);
  lua_pop(L, 1);
  // Points into the userdata itself, so it is good only while Lua keeps that value alive.
  return mt == want->metatable ? static_cast<const T*>(lua_touserdata(L, idx)) : nullptr;
}

void LogResumeError(lua_State* L, lua_State* co) {
  std::string message;
  // Gives null unless the error is a string or number; a table, for instance, is described by its
  // type.
  if (const char* s = lua_tostring(co, -1)) {
    message = s;
  } else {
    message = std::string("(error object is a ") + luaL_typename(co, -1) + " value)";
  }
  // A failed coroutine keeps its call stack, so the trace taken from co shows where the error
  // arose. The text is built on L and copied before the pop.
  luaL_traceback(L, co, nullptr, 0);
  std::string traceback = lua_tostring(L, -1);
  lua_pop(L, 1);
  ::engine::Log::Write(::engine::LogType::Exception, "coroutine: " + message, traceback);
}

::engine::Routine RunThread(lua::bind::LuaRef thread, int nargs) {
  for (;;) {
    lua_State* L = thread.state();
    // Checked on every round, because the Lua state may have closed while the routine was waiting.
    if (L == nullptr) co_return;  // the environment is gone
    thread.Push(L);
    lua_State* co = lua_tothread(L, -1);
    // The reference in thread keeps the coroutine alive after this pop.
    lua_pop(L, 1);
    int nres = 0;
    const int status = lua_resume(co, L, nargs, &nres);
    // The start arguments belong to the first resume only; later resumes pass nothing, so yield
    // returns no values.
    nargs = 0;
    if (status == LUA_OK) {
      lua_settop(co, 0);
      co_return;
    }
    if (status != LUA_YIELD) {
      LogResumeError(L, co);
      co_return;
    }
    // The first yielded value says what to wait for.
    const int idx = lua_gettop(co) - nres + 1;
    // With 3 values on the stack and 2 of them yielded, idx is 3 - 2 + 1 = 2. Further yielded
    // values are ignored. Each branch clears the stack before waiting, so old values are not left
    // for the next resume.
    if (nres == 0 || lua_isnil(co, idx)) {
      lua_settop(co, 0);
      co_await ::engine::NextFrame{};
    } else if (const auto* w = ValueAt<WaitForSecondsInstruction>(co, idx)) {
      // Copied first, because clearing the stack may let Lua collect the userdata w points to.
      const float seconds = w->seconds;
      lua_settop(co, 0);
      co_await ::engine::WaitSeconds{seconds};
    } else if (ValueAt<WaitForEndOfFrameInstruction>(co, idx)) {
      lua_settop(co, 0);
      co_await ::engine::EndOfFrame{};
    } else if (auto box = SharedAt<RoutineBox>(co, idx)) {
      lua_settop(co, 0);
      auto routine = box->Take();
      // Take empties the box, so a second use finds nothing. Throwing here leaves the loop, and
      // the Lua coroutine is not resumed again.
      if (!routine) throw std::runtime_error("coroutine: this Routine was already run (each one runs once)");
      co_await std::move(*routine);
    } else if (auto request = SharedAt<::engine::web::WebRequest>(co, idx)) {
      lua_settop(co, 0);
      if (!request->IsSent()) throw std::runtime_error("coroutine: a WebRequest must be sent before it is yielded");
      // The awaiter refers to the request; the local shared pointer keeps it alive during the
      // wait.
      co_await ::engine::WaitFor{*request};
    } else {
      lua_settop(co, 0);  // anything else waits one frame
      co_await ::engine::NextFrame{};
    }
  }
}

::engine::Behaviour& Self(lua_State* L, const char* where) {
  return *static_cast<::engine::Behaviour*>(
      lua::bind::ToObject(L, 1, lua::bind::ClassOf<::engine::Behaviour>(L), false, {where, 0}));
}

int StartCoroutine(lua_State* L) {
  ::engine::Behaviour& self = Self(L, "Behaviour.StartCoroutine");
  ::engine::RoutineRef ref;
  // Exceptions from the box check or LuaCoroutine reach the script as Lua errors carrying the
  // method name.
  try {
    if (auto box = SharedAt<RoutineBox>(L, 2)) {
      auto routine = box->Take();
      if (!routine) throw std::runtime_error("this Routine was already run (each one runs once)");
      ref = self.StartRoutine(std::move(*routine));
    } else {
      ref = self.StartRoutine(LuaCoroutine(L, 2));
    }
  } catch (const std::exception& e) {
    return luaL_error(L, "Behaviour.StartCoroutine: %s", e.what());
  }
  lua::bind::Push(L, std::make_shared<CoroutineHandle>(std::move(ref)));
  return 1;
}

}  // namespace

::engine::Routine LuaCoroutine(lua_State* L, int idx) {
  // Must be counted before anything is pushed. StartCoroutine(self, f, a, b) has 4 values and idx
  // 2, giving 2 arguments.
  const int nargs = lua_gettop(L) - idx;
  lua_State* co = nullptr;
  if (lua_type(L, idx) == LUA_TTHREAD) {
    co = lua_tothread(L, idx);
    // Rejects the calling thread itself, one that has finished or has nothing to run, and one that
    // ended in an error. A fresh or yielded thread passes.
    if (co == L || (lua_status(co) == LUA_OK && lua_gettop(co) == 0) ||
        (lua_status(co) != LUA_OK && lua_status(co) != LUA_YIELD))
      throw std::runtime_error("cannot start a dead or running coroutine");
    lua_pushvalue(L, idx);
  } else if (lua_type(L, idx) == LUA_TFUNCTION) {
    co = lua_newthread(L);
    lua_pushvalue(L, idx);
    lua_xmove(L, co, 1);
  } else {
    throw std::runtime_error(std::string("a function or coroutine expected, got ") + luaL_typename(L, idx));
  }
  for (int i = 1; i <= nargs; ++i) {
    // Each argument is copied and moved across in order, which leaves the thread on top of L for
    // FromTop below.
    lua_pushvalue(L, idx + i);
    lua_xmove(L, co, 1);
  }
  lua::bind::LuaRef thread = lua::bind::LuaRef::FromTop(L);
  return RunThread(std::move(thread), nargs);
}

void AddCoroutineMethods(lua::bind::ClassBuilder<::engine::Behaviour, ::engine::Component>& b) {
  b.Method("StartCoroutine", &StartCoroutine)
      .Doc("(routine: function | thread | Routine, ...args) -> Coroutine",
           "runs a Lua function (as a new coroutine, with args), a coroutine or a shell Routine on this behaviour at "
           "once up to its first yield, then resumes it in the frame loop after what it yielded (nil: next frame, "
           "WaitForSeconds, WaitForEndOfFrame, a Routine, a sent WebRequest); it stops when the behaviour is "
           "destroyed. An error in it is logged as an exception and ends that coroutine only")
      .Method("StopCoroutine",
              [](::engine::Behaviour& self, const std::shared_ptr<CoroutineHandle>& c) {
                // An empty handle is ignored.
                if (c) self.StopRoutine(c->ref());
              })
      .Doc("(coroutine: Coroutine)", "stops a coroutine this behaviour started; nothing if it already ended")
      .Method("StopAllCoroutines", &::engine::Behaviour::StopAllRoutines)
      .Doc("()", "stops every coroutine and routine running on this behaviour");
}

}  // namespace lua::engine
