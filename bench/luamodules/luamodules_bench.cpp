// "rapidjson" against lua-cjson on a 100 KB document, and "protobuf.c"
// against libprotobuf's reflection path (DynamicMessage) on a 40-field
// message. Both sides of a pair run in the same Lua state, are called the
// same way (a cached C function through lua_pcall) and start and end with
// Lua values: text or bytes in, tables out, and back.
#include <benchmark/benchmark.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>

#include <lua.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/common/BenchPair.h"
#include "lua/modules/ScriptLibraries.h"

// Builds one Lua state with its inputs held in globals, then times cached functions on them. A Lua
// script prepares the inputs and function handles when a benchmark body first asks for the state,
// and a failed assertion there ends the process before anything is timed. The reflection peer
// fills a reused DynamicMessage from a table, or a table from the message, and leaves its result
// on the Lua stack. Benchmarks name a function and its arguments as globals; one loop copies them
// onto the stack, calls and drops the result. The stack is shared, so each step has to leave it
// level.
extern "C" int luaopen_cjson(lua_State* L);

namespace {

namespace gpb = google::protobuf;

// Ends the process on a non-OK status, taking the message from the stack top, where Lua leaves an
// error. A failing call is therefore never timed as if it had worked.
void Check(lua_State* L, int status) {
  if (status != LUA_OK) {
    std::fprintf(stderr, "bench_luamodules: %s\n", lua_tostring(L, -1));
    std::exit(1);
  }
}

// ---------------------------------------------------------------- the reflection peer

// Lua table <-> DynamicMessage through the Reflection interface, with field
// names interned once, as a binding on libprotobuf would do it.
class ReflectionCodec {
 public:
  ReflectionCodec(lua_State* L, const std::string& descriptorSet, const char* type) : L_(L) {
    gpb::FileDescriptorSet set;
    if (!set.ParseFromString(descriptorSet)) std::abort();
    // BuildFile resolves imports against what the pool already holds, so the set has to list an
    // imported file before the one that uses it.
    for (const auto& file : set.file()) pool_.BuildFile(file);
    root_ = pool_.FindMessageTypeByName(type);
    // The prototype belongs to the factory, while New() returns a message the codec owns. It is
    // reused between calls, so creating it is not part of the timed work.
    message_.reset(factory_.GetPrototype(root_)->New());
    lua_newtable(L);
    // The reference keeps the names table alive between calls. It has to exist before Intern,
    // which fills the table through it.
    namesRef_ = luaL_ref(L, LUA_REGISTRYINDEX);
    Intern(root_);
  }

  // Pushes one string, the serialized message. The index must be positive: the names table is
  // pushed before lua_absindex runs, so -1 would mean that table and not the argument.
  void Encode(int table) {
    // FromLua skips absent fields and appends to repeated ones, so without this a second call with
    // a ten-element list would carry twenty.
    message_->Clear();
    lua_rawgeti(L_, LUA_REGISTRYINDEX, namesRef_);
    FromLua(lua_absindex(L_, table), lua_gettop(L_), message_.get());
    lua_pop(L_, 1);
    out_.clear();
    message_->SerializeToString(&out_);
    lua_pushlstring(L_, out_.data(), out_.size());
  }

  void Decode(const char* data, size_t size) {
    message_->Clear();
    message_->ParseFromArray(data, static_cast<int>(size));
    lua_rawgeti(L_, LUA_REGISTRYINDEX, namesRef_);
    int names = lua_gettop(L_);
    PushMessage(names, *message_);
    // The result lies above the names table; removing the lower slot leaves just the decoded table
    // on top.
    lua_remove(L_, names);
  }

 private:
  // Gives each field name of a message type a slot in the shared names table, then does the same
  // for the types of its message fields. Slots run on across types: a 40-field root takes 1 to 40
  // and the next type starts at 41.
  void Intern(const gpb::Descriptor* d) {
    // The entry is created before the recursion, so a type that contains itself, or is reached
    // twice, is entered once and the walk ends.
    if (slots_.count(d)) return;
    auto& slots = slots_[d];
    lua_rawgeti(L_, LUA_REGISTRYINDEX, namesRef_);
    for (int i = 0; i < d->field_count(); ++i) {
      const gpb::FieldDescriptor* fd = d->field(i);
      lua_pushstring(L_, fd->name().c_str());
      int slot = static_cast<int>(lua_rawlen(L_, -2)) + 1;
      lua_rawseti(L_, -2, slot);
      slots.push_back(slot);
    }
    lua_pop(L_, 1);
    for (int i = 0; i < d->field_count(); ++i)
      if (d->field(i)->message_type()) Intern(d->field(i)->message_type());
  }

  // Stores the Lua value at stack index v in one field. A repeated field gets it appended, so
  // elements must be passed in order; a singular one is overwritten. Lua's conversions apply: an
  // integer field given 1.5 gets 0, as lua_tointeger yields 0 for a value with no integer form.
  void SetOne(gpb::Message* m, const gpb::Reflection* r, const gpb::FieldDescriptor* fd, int v) {
    using F = gpb::FieldDescriptor;
    bool rep = fd->is_repeated();
    switch (fd->cpp_type()) {
      case F::CPPTYPE_INT32:
        rep ? r->AddInt32(m, fd, static_cast<int32_t>(lua_tointeger(L_, v)))
            : r->SetInt32(m, fd, static_cast<int32_t>(lua_tointeger(L_, v)));
        break;
      case F::CPPTYPE_INT64:
        rep ? r->AddInt64(m, fd, lua_tointeger(L_, v)) : r->SetInt64(m, fd, lua_tointeger(L_, v));
        break;
      case F::CPPTYPE_UINT32:
        rep ? r->AddUInt32(m, fd, static_cast<uint32_t>(lua_tointeger(L_, v)))
            : r->SetUInt32(m, fd, static_cast<uint32_t>(lua_tointeger(L_, v)));
        break;
      case F::CPPTYPE_UINT64:
        // The cast keeps the bit pattern, so values above the signed maximum travel as negative
        // Lua integers: -1 is stored as 18446744073709551615, and PushOne turns it back into -1.
        rep ? r->AddUInt64(m, fd, static_cast<uint64_t>(lua_tointeger(L_, v)))
            : r->SetUInt64(m, fd, static_cast<uint64_t>(lua_tointeger(L_, v)));
        break;
      case F::CPPTYPE_DOUBLE:
        rep ? r->AddDouble(m, fd, lua_tonumber(L_, v)) : r->SetDouble(m, fd, lua_tonumber(L_, v));
        break;
      case F::CPPTYPE_FLOAT:
        rep ? r->AddFloat(m, fd, static_cast<float>(lua_tonumber(L_, v)))
            : r->SetFloat(m, fd, static_cast<float>(lua_tonumber(L_, v)));
        break;
      case F::CPPTYPE_BOOL:
        rep ? r->AddBool(m, fd, lua_toboolean(L_, v)) : r->SetBool(m, fd, lua_toboolean(L_, v));
        break;
      case F::CPPTYPE_ENUM: {
        // An enum may be given by name or by number. The exact type test matters, since
        // lua_isstring also accepts numbers.
        int number = lua_type(L_, v) == LUA_TSTRING ? fd->enum_type()->FindValueByName(lua_tostring(L_, v))->number()
                                                    : static_cast<int>(lua_tointeger(L_, v));
        rep ? r->AddEnumValue(m, fd, number) : r->SetEnumValue(m, fd, number);
        break;
      }
      case F::CPPTYPE_STRING: {
        size_t n = 0;
        // Taking the length from Lua keeps zero bytes inside a value. A number is converted in its
        // stack slot, which leaves the table's own element unchanged.
        const char* s = lua_tolstring(L_, v, &n);
        rep ? r->AddString(m, fd, std::string(s, n)) : r->SetString(m, fd, std::string(s, n));
        break;
      }
      case F::CPPTYPE_MESSAGE:
        // names_ carries the index of the names table, which this method does not get as a
        // parameter. The submessage is filled in place, inside its parent.
        FromLua(lua_absindex(L_, v), names_, rep ? r->AddMessage(m, fd) : r->MutableMessage(m, fd));
        break;
    }
  }

  // Walks the type's fields and not the table's keys, so keys without a matching field are
  // ignored. Both indices must be absolute because the stack grows during the walk; it is level
  // again on return.
  void FromLua(int t, int names, gpb::Message* m) {
    names_ = names;
    const gpb::Descriptor* d = m->GetDescriptor();
    const gpb::Reflection* r = m->GetReflection();
    const auto& slots = slots_[d];
    for (int i = 0; i < d->field_count(); ++i) {
      const gpb::FieldDescriptor* fd = d->field(i);
      lua_rawgeti(L_, names, slots[i]);
      // The raw lookup replaces the name with its value. Only nil counts as absent: flag_b = false
      // still reaches SetOne.
      if (lua_rawget(L_, t) == LUA_TNIL) {
        lua_pop(L_, 1);
        continue;
      }
      int v = lua_gettop(L_);
      if (fd->is_repeated()) {
        lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L_, v));
        for (lua_Integer k = 1; k <= n; ++k) {
          lua_rawgeti(L_, v, k);
          SetOne(m, r, fd, lua_gettop(L_));
          lua_pop(L_, 1);
        }
      } else {
        SetOne(m, r, fd, v);
      }
      lua_pop(L_, 1);
    }
  }

  // Pushes exactly one Lua value. k is the zero-based element of a repeated field, and -1 marks a
  // singular field; that choice picks the getter.
  void PushOne(int names, const gpb::Message& m, const gpb::Reflection* r, const gpb::FieldDescriptor* fd, int k) {
    using F = gpb::FieldDescriptor;
    bool rep = k >= 0;
    switch (fd->cpp_type()) {
      case F::CPPTYPE_INT32:
        lua_pushinteger(L_, rep ? r->GetRepeatedInt32(m, fd, k) : r->GetInt32(m, fd));
        break;
      case F::CPPTYPE_INT64:
        lua_pushinteger(L_, rep ? r->GetRepeatedInt64(m, fd, k) : r->GetInt64(m, fd));
        break;
      case F::CPPTYPE_UINT32:
        lua_pushinteger(L_, rep ? r->GetRepeatedUInt32(m, fd, k) : r->GetUInt32(m, fd));
        break;
      case F::CPPTYPE_UINT64:
        lua_pushinteger(L_, static_cast<lua_Integer>(rep ? r->GetRepeatedUInt64(m, fd, k) : r->GetUInt64(m, fd)));
        break;
      case F::CPPTYPE_DOUBLE:
        lua_pushnumber(L_, rep ? r->GetRepeatedDouble(m, fd, k) : r->GetDouble(m, fd));
        break;
      case F::CPPTYPE_FLOAT:
        lua_pushnumber(L_, rep ? r->GetRepeatedFloat(m, fd, k) : r->GetFloat(m, fd));
        break;
      case F::CPPTYPE_BOOL:
        lua_pushboolean(L_, rep ? r->GetRepeatedBool(m, fd, k) : r->GetBool(m, fd));
        break;
      case F::CPPTYPE_ENUM: {
        // Enums come back as names, which SetOne accepts too, so a decoded table can be encoded
        // again.
        const std::string& name = (rep ? r->GetRepeatedEnum(m, fd, k) : r->GetEnum(m, fd))->name();
        lua_pushlstring(L_, name.data(), name.size());
        break;
      }
      case F::CPPTYPE_STRING: {
        // Reflection may return a reference to its own storage or to scratch, so scratch has to
        // live until Lua has copied the bytes.
        std::string scratch;
        const std::string& s =
            rep ? r->GetRepeatedStringReference(m, fd, k, &scratch) : r->GetStringReference(m, fd, &scratch);
        lua_pushlstring(L_, s.data(), s.size());
        break;
      }
      case F::CPPTYPE_MESSAGE:
        PushMessage(names, rep ? r->GetRepeatedMessage(m, fd, k) : r->GetMessage(m, fd));
        break;
    }
  }

  // Builds a table from the fields ListFields reports as set. A proto3 field without presence that
  // holds its default, such as an empty string, gets no key and reads as nil.
  void PushMessage(int names, const gpb::Message& m) {
    const gpb::Reflection* r = m.GetReflection();
    const auto& slots = slots_[m.GetDescriptor()];
    std::vector<const gpb::FieldDescriptor*> set;
    r->ListFields(m, &set);
    lua_createtable(L_, 0, static_cast<int>(set.size()));
    int t = lua_gettop(L_);
    for (const gpb::FieldDescriptor* fd : set) {
      // ListFields orders by field number while slots follow declaration order, so the slot is
      // found by fd->index() and not by position in the list.
      lua_rawgeti(L_, names, slots[fd->index()]);
      if (fd->is_repeated()) {
        int n = r->FieldSize(m, fd);
        lua_createtable(L_, n, 0);
        for (int k = 0; k < n; ++k) {
          PushOne(names, m, r, fd, k);
          lua_rawseti(L_, -2, k + 1);
        }
      } else {
        PushOne(names, m, r, fd, -1);
      }
      lua_rawset(L_, t);
    }
  }

  lua_State* L_;
  // Declaration order matters: members are destroyed in reverse, so the message goes before the
  // factory that made its type, and the factory before the pool whose descriptors it uses.
  gpb::DescriptorPool pool_;
  gpb::DynamicMessageFactory factory_{&pool_};
  const gpb::Descriptor* root_ = nullptr;
  std::unique_ptr<gpb::Message> message_;
  // Slot numbers by field index. References to an entry stay valid through the recursion, as
  // unordered_map does not move its elements when it grows.
  std::unordered_map<const gpb::Descriptor*, std::vector<int>> slots_;
  std::string out_;
  int namesRef_ = LUA_NOREF;
  int names_ = 0;
};

// ---------------------------------------------------------------- the shared state

constexpr const char* kSetup = R"lua(
  local cjson = require "cjson"
  local json = require "rapidjson"
  local pb = require "protobuf"
  local seed = 20240601
  local function rnd() seed = (seed * 1103515245 + 12345) % 2147483648 return seed end
  local words = {"sword", "shield", "potion", "quest", "dragon", "castle", "guild", "arena", "\u{9f99}", "r\u{e9}sum\u{e9}"}
  local items = {}
  for i = 1, 470 do
    items[i] = {
      id = i, name = words[rnd() % #words + 1] .. "_" .. rnd() % 1000, level = rnd() % 100,
      price = (rnd() % 100000) / 100, ratio = rnd() / 2147483648, owned = rnd() % 2 == 0,
      tags = {words[rnd() % #words + 1], words[rnd() % #words + 1]},
      pos = {x = rnd() % 10000 / 10, y = rnd() % 10000 / 10, z = -(rnd() % 10000) / 10},
      note = 'said "hi"\tand left\n', empty = {}, stats = {rnd() % 50, rnd() % 50, rnd() % 50, rnd() % 50},
    }
  end
  JSON_TEXT = cjson.encode({title = "inventory", version = 3, items = items})
  JSON_TABLE = cjson.decode(JSON_TEXT)  -- plain tables, the same input for both encoders
  assert(#json.encode(JSON_TABLE) > 0 and json.decode(JSON_TEXT).items[470].id == 470)
  RJ_DECODE, RJ_ENCODE, CJ_DECODE, CJ_ENCODE = json.decode, json.encode, cjson.decode, cjson.encode

  pb.register(DESCRIPTORS)
  WIDE = {
    i32_0 = 1, i32_1 = -2, i32_2 = 300, i32_3 = -40000, i32_4 = 5000000, i32_5 = 6, i32_6 = -7, i32_7 = 80,
    i32_8 = 900, i32_9 = 2147483647,
    i64_0 = 1 << 40, i64_1 = -(1 << 50), i64_2 = 12345678901, i64_3 = 7, i64_4 = math.maxinteger,
    u32_0 = 1, u32_1 = 255, u32_2 = 65535, u32_3 = 4294967295, u32_4 = 42,
    d_0 = 0.5, d_1 = -1.25, d_2 = 3.14159, d_3 = 1e100, d_4 = 2.0,
    f_0 = 0.5, f_1 = 1.5, f_2 = -2.5, f_3 = 100.25,
    s_0 = "player", s_1 = "a much longer description of the item the player holds", s_2 = "\u{9f99}\u{738b}",
    s_3 = "", s_4 = "guild-42",
    z32 = -12345, flag_a = true, flag_b = false, mode = "FAST",
    pos = {x = 1.5, y = -2.5, z = 3.25}, list = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
  }
  PB_ENV, PB_ENCODE, PB_DECODE = pb.env, pb.c._encode, pb.c._decode
  WIDE_BYTES = pb.encode("rtbench.Wide", WIDE)
  -- Pattern mode, as scripts call it: three fields of the forty.
  PB_PACK, PB_UNPACK, PB_ENCODE_LUA, PB_DECODE_LUA = pb.pack, pb.unpack, pb.encode, pb.decode
  WIDE_TYPE, WIDE_PATTERN = "rtbench.Wide", "rtbench.Wide i32_3 s_1 d_2"
  THREE_A, THREE_B, THREE_C = WIDE.i32_3, WIDE.s_1, WIDE.d_2
  THREE = {i32_3 = THREE_A, s_1 = THREE_B, d_2 = THREE_C}
  local packed = pb.decode(WIDE_TYPE, pb.pack(WIDE_PATTERN, THREE_A, THREE_B, THREE_C))
  assert(packed.i32_3 == THREE_A and packed.s_1 == THREE_B and packed.d_2 == THREE_C)
  assert(#pb.pack(WIDE_PATTERN, THREE_A, THREE_B, THREE_C) == #pb.encode(WIDE_TYPE, THREE))
  local a, b, c = pb.unpack(WIDE_PATTERN, WIDE_BYTES)
  assert(a == THREE_A and b == THREE_B and c == THREE_C)
)lua";

// A plain C function gets no object pointer, so the two wrappers below reach the codec through
// this global. It must be set before either is called.
ReflectionCodec* g_peer = nullptr;

// Uses the lua_State stored in the codec and not its own argument, so it has to be called from
// that same Lua thread; a coroutine has a different stack.
int PeerEncode(lua_State*) {
  g_peer->Encode(1);
  return 1;
}
int PeerDecode(lua_State* L) {
  size_t n = 0;
  // The pointer belongs to the Lua string, which stays at index 1 and so is not collected during
  // the decode.
  const char* s = luaL_checklstring(L, 1, &n);
  g_peer->Decode(s, n);
  return 1;
}

// The constructor's order is fixed by use: modules and the descriptor global before the setup
// script, the codec before the peer functions, and those before the cross-check that calls them.
struct State {
  lua_State* L = luaL_newstate();
  State() {
    lua::modules::OpenScriptLibraries(L);
    lua::modules::RegisterBuiltinModules(L);
    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_PRELOAD_TABLE);
    lua_pushcfunction(L, luaopen_cjson);
    lua_setfield(L, -2, "cjson");
    lua_pop(L, 1);
    std::ifstream in(RT_BENCH_DESCRIPTORS, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::string set = bytes.str();
    lua_pushlstring(L, set.data(), set.size());
    // The script registers this global with the protobuf module, and the codec gets the same
    // bytes, so both sides work from one schema.
    lua_setglobal(L, "DESCRIPTORS");
    // The script's generator starts from a fixed seed, so the document has the same values on each
    // run.
    Check(L, luaL_loadstring(L, kSetup));
    Check(L, lua_pcall(L, 0, 0, 0));
    g_peer = new ReflectionCodec(L, set, "rtbench.Wide");
    lua_register(L, "PEER_ENCODE", PeerEncode);
    lua_register(L, "PEER_DECODE", PeerDecode);
    // The peer must read what we write, and we what it writes.
    Check(L, luaL_dostring(L, R"lua(
      local pb = require "protobuf"
      local a = pb.decode("rtbench.Wide", PEER_ENCODE(WIDE))
      local b = PEER_DECODE(WIDE_BYTES)
      for k, v in pairs(WIDE) do
        if type(v) ~= "table" and v ~= false and v ~= "" then  -- proto3 leaves defaults off the wire
          assert(a[k] == b[k] and (a[k] == v or k:sub(1, 2) == "f_" or k:sub(1, 2) == "d_"), k)
        end
      end
      assert(#a.list == 10 and #b.list == 10 and a.pos.z == b.pos.z)
    )lua"));
  }
};

// Built on first use, outside the timed loops, and shared by the benchmarks in this namespace.
State& S() {
  static State state;
  return state;
}

// Calls global function `fn` with the given globals as arguments, `iterations` times.
void CallLoop(benchmark::State& st, const char* fn, std::initializer_list<const char*> args, size_t bytes) {
  lua_State* L = S().L;
  lua_getglobal(L, fn);
  // An absolute index, with the arguments right after it: if f is 1, three arguments sit at 2, 3
  // and 4.
  int f = lua_gettop(L);
  for (const char* a : args) lua_getglobal(L, a);
  int nargs = static_cast<int>(args.size());
  // Garbage left by setup or an earlier benchmark is collected here, so that it is not charged to
  // this one.
  lua_gc(L, LUA_GCCOLLECT);
  for (auto _ : st) {
    // lua_pcall consumes the function and its arguments, so copies are pushed and the originals
    // stay for the next round. This also keeps global lookups out of the loop.
    lua_pushvalue(L, f);
    for (int i = 1; i <= nargs; ++i) lua_pushvalue(L, f + i);
    // Asking for one result makes Lua drop extra ones, so an unpack of three fields still leaves a
    // single value to pop.
    Check(L, lua_pcall(L, nargs, 1, 0));
    benchmark::DoNotOptimize(lua_touserdata(L, -1));
    lua_pop(L, 1);
  }
  lua_settop(L, f - 1);
  // bytes is the encoded size for encoders as well as decoders, which gives both directions the
  // same unit.
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * bytes));
  st.SetLabel(std::to_string(bytes) + " bytes");
}

// The raw length of a string is its size in bytes; of a table it would be the element count, so
// this is for globals that hold text or bytes.
size_t GlobalSize(const char* name) {
  lua_State* L = S().L;
  lua_getglobal(L, name);
  size_t n = lua_rawlen(L, -1);
  lua_pop(L, 1);
  return n;
}

void BM_RapidJsonDecode(benchmark::State& st) { CallLoop(st, "RJ_DECODE", {"JSON_TEXT"}, GlobalSize("JSON_TEXT")); }
void BM_CjsonDecode(benchmark::State& st) { CallLoop(st, "CJ_DECODE", {"JSON_TEXT"}, GlobalSize("JSON_TEXT")); }
// The input is a table, so throughput is counted by the length of the text it was decoded from,
// the same figure for both encoders.
void BM_RapidJsonEncode(benchmark::State& st) { CallLoop(st, "RJ_ENCODE", {"JSON_TABLE"}, GlobalSize("JSON_TEXT")); }
void BM_CjsonEncode(benchmark::State& st) { CallLoop(st, "CJ_ENCODE", {"JSON_TABLE"}, GlobalSize("JSON_TEXT")); }

// PB_ENCODE is the module's C function, taken past its Lua wrapper, so the pair compares C
// function with C function.
void BM_ProtobufCEncode(benchmark::State& st) {
  CallLoop(st, "PB_ENCODE", {"PB_ENV", "WIDE_TYPE", "WIDE"}, GlobalSize("WIDE_BYTES"));
}
void BM_ReflectionEncode(benchmark::State& st) { CallLoop(st, "PEER_ENCODE", {"WIDE"}, GlobalSize("WIDE_BYTES")); }
void BM_ProtobufCDecode(benchmark::State& st) {
  CallLoop(st, "PB_DECODE", {"PB_ENV", "WIDE_TYPE", "WIDE_BYTES"}, GlobalSize("WIDE_BYTES"));
}
void BM_ReflectionDecode(benchmark::State& st) {
  CallLoop(st, "PEER_DECODE", {"WIDE_BYTES"}, GlobalSize("WIDE_BYTES"));
}

void BM_PatternUnpack3(benchmark::State& st) {
  CallLoop(st, "PB_UNPACK", {"WIDE_PATTERN", "WIDE_BYTES"}, GlobalSize("WIDE_BYTES"));
}
void BM_FullDecode(benchmark::State& st) {
  CallLoop(st, "PB_DECODE_LUA", {"WIDE_TYPE", "WIDE_BYTES"}, GlobalSize("WIDE_BYTES"));
}
// Passes zero bytes, so the pack and encode pair is to be read by time per call and not by
// throughput.
void BM_PatternPack3(benchmark::State& st) {
  CallLoop(st, "PB_PACK", {"WIDE_PATTERN", "THREE_A", "THREE_B", "THREE_C"}, 0);
}
void BM_EncodeThree(benchmark::State& st) { CallLoop(st, "PB_ENCODE_LUA", {"WIDE_TYPE", "THREE"}, 0); }

// BENCHMARK names an entry after its function, and the pairs repeat those names as strings, so a
// renamed function needs both changed.
BENCHMARK(BM_RapidJsonDecode);
BENCHMARK(BM_CjsonDecode);
BENCHMARK(BM_RapidJsonEncode);
BENCHMARK(BM_CjsonEncode);
BENCHMARK(BM_ProtobufCEncode);
BENCHMARK(BM_ReflectionEncode);
BENCHMARK(BM_ProtobufCDecode);
BENCHMARK(BM_ReflectionDecode);

RT_BENCH_PAIR(rapidjson_decode, "BM_RapidJsonDecode", "BM_CjsonDecode");
RT_BENCH_PAIR(rapidjson_encode, "BM_RapidJsonEncode", "BM_CjsonEncode");
RT_BENCH_PAIR(protobuf_encode, "BM_ProtobufCEncode", "BM_ReflectionEncode");
RT_BENCH_PAIR(protobuf_decode, "BM_ProtobufCDecode", "BM_ReflectionDecode");
BENCHMARK(BM_PatternUnpack3);
BENCHMARK(BM_FullDecode);
BENCHMARK(BM_PatternPack3);
BENCHMARK(BM_EncodeThree);
// Goals: unpack of 3 fields <= 0.5 x a full decode; pack <= encode of the same fields.
RT_BENCH_PAIR(protobuf_unpack3_vs_decode, "BM_PatternUnpack3", "BM_FullDecode");
RT_BENCH_PAIR(protobuf_pack3_vs_encode, "BM_PatternPack3", "BM_EncodeThree");

}  // namespace
