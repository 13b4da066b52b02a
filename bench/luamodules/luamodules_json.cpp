// "rapidjson" against rapidjson's own API driven through the plain Lua C API,
// as a binding on it does: decode parses into a Document and builds the
// tables from it; encode walks the table into rapidjson's Writer. Both are
// built with the same headers and the same SIMD setting, run in one Lua
// state and are called the same way, on four kinds of document. lua-cjson
// is the second peer.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <lua.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/common/BenchPair.h"
#include "lua/modules/ScriptLibraries.h"

// Times decoding and encoding of four generated documents with three implementations in one Lua
// state. A setup script stores each document as a TEXT_ and a TABLE_ global under a common suffix,
// and the loop and the macro build global names from that suffix. The peer decodes by recursion
// over a parsed Document and encodes by two functions that call each other over Lua tables. Before
// any timing, the state's constructor checks that the peer and the module agree on each document,
// and exits if they do not.
extern "C" int luaopen_cjson(lua_State* L);

namespace {

// Takes the codes of lua_pcall as well as the zero or nonzero of luaL_dostring, since just zero
// counts as success.
void Check(lua_State* L, int status) {
  if (status != LUA_OK) {
    std::fprintf(stderr, "bench_luamodules: %s\n", lua_tostring(L, -1));
    std::exit(1);
  }
}

// ---------------------------------------------------------------- the peer

// Upvalues 1 and 2: the object and array metatables, as ours marks decoded tables.
void PushDocValue(lua_State* L, const rapidjson::Value& v) {
  switch (v.GetType()) {
    case rapidjson::kNullType:
      // A null pointer stands for JSON null because storing nil would drop the key, or leave a
      // hole in an array.
      lua_pushlightuserdata(L, nullptr);
      return;
    case rapidjson::kFalseType:
      lua_pushboolean(L, 0);
      return;
    case rapidjson::kTrueType:
      lua_pushboolean(L, 1);
      return;
    case rapidjson::kStringType:
      lua_pushlstring(L, v.GetString(), v.GetStringLength());
      return;
    case rapidjson::kNumberType:
      // Whole numbers in the signed 64-bit range become Lua integers. The rest become floats: 2.5,
      // but also 18446744073709551615, which is too large.
      if (v.IsInt64())
        lua_pushinteger(L, v.GetInt64());
      else
        lua_pushnumber(L, v.GetDouble());
      return;
    case rapidjson::kObjectType:
      // Each open level keeps its table and current key on the stack while a child is built, so
      // room is requested per level. A document nested too deeply raises a Lua error.
      luaL_checkstack(L, 4, "depth");
      lua_createtable(L, 0, static_cast<int>(v.MemberCount()));
      for (auto m = v.MemberBegin(); m != v.MemberEnd(); ++m) {
        lua_pushlstring(L, m->name.GetString(), m->name.GetStringLength());
        PushDocValue(L, m->value);
        // The table lies below key and value, hence -3. With a duplicate key the later member
        // replaces the earlier one.
        lua_rawset(L, -3);
      }
      // Upvalues belong to the running C function, so this works at any recursion depth but
      // requires PeerDecode to be registered as a closure with both metatables.
      lua_pushvalue(L, lua_upvalueindex(1));
      lua_setmetatable(L, -2);
      return;
    case rapidjson::kArrayType: {
      luaL_checkstack(L, 4, "depth");
      lua_createtable(L, static_cast<int>(v.Size()), 0);
      lua_Integer i = 0;
      for (const auto& e : v.GetArray()) {
        PushDocValue(L, e);
        // The counter is raised before use, so the first element lands at index 1.
        lua_rawseti(L, -2, ++i);
      }
      lua_pushvalue(L, lua_upvalueindex(2));
      lua_setmetatable(L, -2);
      return;
    }
  }
}

int PeerDecode(lua_State* L) {
  const char* text = luaL_checkstring(L, 1);  // NUL-terminated, as Lua strings are
  rapidjson::Document doc;
  doc.Parse(text);
  if (doc.HasParseError()) return luaL_error(L, "parse error");
  PushDocValue(L, doc);
  return 1;
}

using PeerWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// Declared ahead because tables and values write each other recursively.
void WriteLuaValue(lua_State* L, int idx, PeerWriter& w);

// Writes the table at idx as an array or an object. idx must be absolute, since values are pushed
// while it is in use.
void WriteLuaTable(lua_State* L, int idx, PeerWriter& w) {
  luaL_checkstack(L, 4, "depth");
  bool array = false;
  // A metatable decides by its __jsontype mark, so a marked empty table is written as []. One
  // whose mark is not "array" gives an object, even if the table holds a sequence.
  if (lua_getmetatable(L, idx)) {
    lua_getfield(L, -1, "__jsontype");
    array = lua_isstring(L, -1) && std::strcmp(lua_tostring(L, -1), "array") == 0;
    lua_pop(L, 2);
  } else {
    // Without a mark the raw length decides: {1, 2} becomes an array, while an empty table becomes
    // {}.
    array = lua_rawlen(L, idx) > 0;
  }
  if (array) {
    w.StartArray();
    lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, idx));
    for (lua_Integer i = 1; i <= n; ++i) {
      lua_rawgeti(L, idx, i);
      WriteLuaValue(L, lua_gettop(L), w);
      lua_pop(L, 1);
    }
    w.EndArray();
    return;
  }
  w.StartObject();
  lua_pushnil(L);
  while (lua_next(L, idx)) {
    size_t n = 0;
    const char* k = nullptr;
    if (lua_type(L, -2) == LUA_TSTRING) {
      k = lua_tolstring(L, -2, &n);
      w.Key(k, static_cast<rapidjson::SizeType>(n));
    } else {
      // lua_tolstring changes a number into a string in place, which would confuse lua_next if
      // done to the key itself. A copy is converted instead, so key 7 is written as "7".
      lua_pushvalue(L, -2);
      k = lua_tolstring(L, -1, &n);
      w.Key(k, static_cast<rapidjson::SizeType>(n));
      lua_pop(L, 1);
    }
    WriteLuaValue(L, lua_gettop(L), w);
    // Drops the value but keeps the key, which lua_next needs to find the next entry.
    lua_pop(L, 1);
  }
  w.EndObject();
}

void WriteLuaValue(lua_State* L, int idx, PeerWriter& w) {
  switch (lua_type(L, idx)) {
    case LUA_TBOOLEAN:
      w.Bool(lua_toboolean(L, idx));
      return;
    case LUA_TNUMBER:
      if (lua_isinteger(L, idx)) {
        w.Int64(lua_tointeger(L, idx));
      } else {
        double d = lua_tonumber(L, idx);
        // Whole floats are written as integers, so 3.0 gives 3 and 2.5 stays 2.5. The bound lies
        // below 2^63, about 9.22e18, which keeps the cast in range.
        if (std::floor(d) == d && std::fabs(d) < 9.2e18)
          w.Int64(static_cast<int64_t>(d));
        else
          w.Double(d);
      }
      return;
    case LUA_TSTRING: {
      size_t n = 0;
      const char* s = lua_tolstring(L, idx, &n);
      w.String(s, static_cast<rapidjson::SizeType>(n));
      return;
    }
    case LUA_TTABLE:
      WriteLuaTable(L, idx, w);
      return;
    default:
      // Covers the null pointer that PushDocValue uses for null, so null survives a round trip.
      // Other types without a JSON form end here too.
      w.Null();
      return;
  }
}

int PeerEncode(lua_State* L) {
  rapidjson::StringBuffer buffer;
  PeerWriter writer(buffer);
  WriteLuaValue(L, 1, writer);
  // Lua copies the bytes, so the result outlives the local buffer.
  lua_pushlstring(L, buffer.GetString(), buffer.GetSize());
  return 1;
}

// ---------------------------------------------------------------- documents

constexpr const char* kSetup = R"lua(
  local json = require "rapidjson"
  local seed = 424242
  local function rnd() seed = (seed * 1103515245 + 12345) % 2147483648 return seed end
  local words = {"the", "dragon", "sleeps", "under", "castle", "guild", "arena", "quest", "\u{9f99}\u{738b}",
                 "r\u{e9}sum\u{e9}", "potion", "of", "healing", "restores", "health"}
  local function sentence(n)
    local t = {}
    for i = 1, n do t[i] = words[rnd() % #words + 1] end
    return table.concat(t, " ")
  end
  local docs = {}
  -- Chat history and item texts: mostly long strings.
  local strings = {}
  for i = 1, 300 do
    strings[i] = {from = "player_" .. rnd() % 10000, text = sentence(20 + rnd() % 40),
                  title = sentence(5), quote = 'he said "go"\n', lang = "en"}
  end
  docs.strings = {messages = strings}
  -- Positions, stats and curves: mostly numbers, many plain arrays of them.
  local numbers = {}
  for i = 1, 400 do
    numbers[i] = {id = i, pos = {rnd() % 100000 / 100, rnd() % 100000 / 100, -(rnd() % 100000) / 100},
                  hp = rnd() % 100000, curve = {rnd() / 2147483648, rnd() / 2147483648, rnd() / 2147483648,
                  rnd() / 2147483648}, scores = {rnd() % 1000, rnd() % 1000, rnd() % 1000, rnd() % 1000,
                  rnd() % 1000, rnd() % 1000}}
  end
  docs.numbers = {units = numbers, seed = 12345, scale = 0.25}
  -- Settings trees: small objects nested a few levels.
  local function tree(depth)
    if depth == 0 then return {on = rnd() % 2 == 0, n = rnd() % 100, name = words[rnd() % #words + 1]} end
    local t = {}
    for i = 1, 4 do t["k" .. i .. "_" .. words[rnd() % #words + 1]] = tree(depth - 1) end
    return t
  end
  docs.nested = {config = tree(5)}
  -- A typical server reply of about 200 bytes.
  docs.reply = {code = 0, msg = "ok", data = {uid = 10023456, name = "player_42", level = 37, gold = 1234567,
                vip = false, guild = "dragons", items = {1001, 1002, 1010}, ts = 1700000000}}
  for name, doc in pairs(docs) do
    local text = json.encode(doc)
    _G["TEXT_" .. name] = text
    _G["TABLE_" .. name] = doc  -- tables as scripts build them: no marks
  end
  assert(#TEXT_reply > 150 and #TEXT_reply < 260, #TEXT_reply)
  local cjson = require "cjson"
  RJ_DECODE, RJ_ENCODE, CJ_DECODE, CJ_ENCODE = json.decode, json.encode, cjson.decode, cjson.encode
)lua";

// The module's metatables have to be fetched before PEER_DECODE can be made, and both peer
// functions must be globals before the cross-check runs.
struct State {
  lua_State* L = luaL_newstate();
  State() {
    lua::modules::OpenScriptLibraries(L);
    lua::modules::RegisterBuiltinModules(L);
    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_PRELOAD_TABLE);
    lua_pushcfunction(L, luaopen_cjson);
    lua_setfield(L, -2, "cjson");
    lua_pop(L, 1);
    // Creates the documents from a fixed seed. The nested one has four children per level for five
    // levels, so 4^5 = 1024 small leaf objects; the k1 to k4 prefixes keep sibling keys distinct.
    Check(L, luaL_loadstring(L, kSetup));
    Check(L, lua_pcall(L, 0, 0, 0));
    // The peer marks decoded tables with the module's own metatables.
    Check(L,
          luaL_dostring(L, "local j = require 'rapidjson' return getmetatable(j.object()), getmetatable(j.array())"));
    // The stack holds object then array metatable. After the first copy the array one has moved to
    // -2, so the same index twice yields object, array: upvalues 1 and 2 as PushDocValue reads
    // them.
    lua_pushvalue(L, -2);
    lua_pushvalue(L, -2);
    lua_pushcclosure(L, PeerDecode, 2);
    lua_setglobal(L, "PEER_DECODE");
    // Removes the two original metatables, which the closure did not consume.
    lua_settop(L, 0);
    lua_register(L, "PEER_ENCODE", PeerEncode);
    // Each side reads what the other writes and gets the same value back
    // (the peer's default number parsing may be off by an ulp).
    Check(L, luaL_dostring(L, R"lua(
      local json = require "rapidjson"
      local function same(a, b)
        if type(a) == "table" then
          for k, v in pairs(a) do if not same(v, b[k]) then return false end end
          for k in pairs(b) do if a[k] == nil then return false end end
          return true
        end
        if math.type(a) == "float" then return math.abs(a - b) <= math.abs(a) * 1e-15 end
        return a == b
      end
      for _, name in ipairs({"strings", "numbers", "nested", "reply"}) do
        local text = _G["TEXT_" .. name]
        assert(same(PEER_DECODE(text), json.decode(text)), name)
        assert(same(json.decode(PEER_ENCODE(_G["TABLE_" .. name])), json.decode(text)), name)
      end
    )lua"));
  }
};

// Created by the first benchmark that runs, before its timed loop starts, and then reused.
State& S() {
  static State state;
  return state;
}

// Calls global fn with the single global named by arg, and counts throughput by the document's
// text size in both directions.
void CallLoop(benchmark::State& st, const char* fn, const std::string& arg) {
  lua_State* L = S().L;
  lua_getglobal(L, fn);
  int f = lua_gettop(L);
  lua_getglobal(L, arg.c_str());
  // Everything after the first underscore is the document name, so "TABLE_reply" leads to
  // "TEXT_reply" and a TEXT_ name leads to itself.
  lua_getglobal(L, ("TEXT_" + arg.substr(arg.find('_') + 1)).c_str());
  size_t bytes = lua_rawlen(L, -1);
  lua_pop(L, 1);
  // A full collection first, so that garbage from earlier work does not fall into this
  // measurement.
  lua_gc(L, LUA_GCCOLLECT);
  for (auto _ : st) {
    // The call consumes what it is given, so fresh copies of function and argument are pushed on
    // each round.
    lua_pushvalue(L, f);
    lua_pushvalue(L, f + 1);
    Check(L, lua_pcall(L, 1, 1, 0));
    benchmark::DoNotOptimize(lua_touserdata(L, -1));
    lua_pop(L, 1);
  }
  // Removes the cached function and argument, leaving the shared stack as it was for the next
  // benchmark.
  lua_settop(L, f - 1);
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * bytes));
}

// Generates six benchmarks and four pairs for one document. The name is pasted into identifiers
// and turned into text for the globals, so it must match a key of docs in the setup script.
#define RT_JSON_DOC(doc)                                                                                \
  void BM_RapidJsonDecode_##doc(benchmark::State& st) { CallLoop(st, "RJ_DECODE", "TEXT_" #doc); }      \
  void BM_RjPeerDecode_##doc(benchmark::State& st) { CallLoop(st, "PEER_DECODE", "TEXT_" #doc); }       \
  void BM_CjsonDecode_##doc(benchmark::State& st) { CallLoop(st, "CJ_DECODE", "TEXT_" #doc); }          \
  void BM_RapidJsonEncode_##doc(benchmark::State& st) { CallLoop(st, "RJ_ENCODE", "TABLE_" #doc); }     \
  void BM_RjPeerEncode_##doc(benchmark::State& st) { CallLoop(st, "PEER_ENCODE", "TABLE_" #doc); }      \
  void BM_CjsonEncode_##doc(benchmark::State& st) { CallLoop(st, "CJ_ENCODE", "TABLE_" #doc); }         \
  BENCHMARK(BM_RapidJsonDecode_##doc);                                                                  \
  BENCHMARK(BM_RjPeerDecode_##doc);                                                                     \
  BENCHMARK(BM_CjsonDecode_##doc);                                                                      \
  BENCHMARK(BM_RapidJsonEncode_##doc);                                                                  \
  BENCHMARK(BM_RjPeerEncode_##doc);                                                                     \
  BENCHMARK(BM_CjsonEncode_##doc);                                                                      \
  RT_BENCH_PAIR(json_decode_##doc##_vs_rapidjson, "BM_RapidJsonDecode_" #doc, "BM_RjPeerDecode_" #doc); \
  RT_BENCH_PAIR(json_encode_##doc##_vs_rapidjson, "BM_RapidJsonEncode_" #doc, "BM_RjPeerEncode_" #doc); \
  RT_BENCH_PAIR(json_decode_##doc##_vs_cjson, "BM_RapidJsonDecode_" #doc, "BM_CjsonDecode_" #doc);      \
  RT_BENCH_PAIR(json_encode_##doc##_vs_cjson, "BM_RapidJsonEncode_" #doc, "BM_CjsonEncode_" #doc);

// A new document needs its key in docs, a line here, and its name in the cross-check's list if the
// peer is to be compared on it.
RT_JSON_DOC(strings)
RT_JSON_DOC(numbers)
RT_JSON_DOC(nested)
RT_JSON_DOC(reply)

}  // namespace
