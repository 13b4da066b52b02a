// "rapidjson": JSON for the scripts. Decoding is a SAX pass straight onto the
// Lua stack; decoded objects and arrays carry one of two shared metatables
// (field "__jsontype") so an empty object encodes back as {} and an empty
// array as [].
#include <rapidjson/error/en.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <lua.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "lua/modules/ModuleInternals.h"

namespace lua::detail {
namespace {

constexpr int kObjectMeta = 1;  // upvalue indices shared by every function
constexpr int kArrayMeta = 2;
constexpr int kDefaultDecodeDepth = 1000;
constexpr int kDefaultEncodeDepth = 128;
constexpr int kDepthCeiling = 1000;  // encoding recurses in C++: keep the C stack bounded

enum class JsonType { None, Object, Array };

// ---------------------------------------------------------------- decoding

class Decoder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Decoder> {
 public:
  Decoder(lua_State* L, int objectMeta, int arrayMeta, int maxDepth)
      : L_(L), objectMeta_(objectMeta), arrayMeta_(arrayMeta), maxDepth_(maxDepth) {
    frames_.reserve(16);
  }

  bool tooDeep = false;
  size_t tooBig = 0;  // length of a number beyond the range of a double, else 0

  bool Null() {
    lua_pushlightuserdata(L_, nullptr);
    return Add();
  }
  bool Bool(bool b) {
    lua_pushboolean(L_, b);
    return Add();
  }
  // Numbers arrive as their checked text. Converting them here, not in the
  // reader, keeps zero with a large exponent ("0e80") zero: the reader's
  // full-precision path turns it into garbage.
  bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
    const char* end = s + n;
    if (std::find_if(s, end, [](char c) { return c == '.' || c == 'e' || c == 'E'; }) == end) {
      lua_Integer i = 0;
      auto [ptr, ec] = std::from_chars(s, end, i);
      if (ec == std::errc() && ptr == end) {
        lua_pushinteger(L_, i);
        return Add();
      }
      // Beyond the Lua integer range the value becomes a float, as Lua's own reader does.
    }
    double d = 0;
    auto [ptr, ec] = std::from_chars(s, end, d);
    if (ec == std::errc::result_out_of_range) {
      std::string text(s, n);
      d = std::strtod(text.c_str(), nullptr);  // underflow reads as zero, overflow as infinity
      if (std::isinf(d)) {
        tooBig = n;
        return false;
      }
    } else if (ec != std::errc() || ptr != end) {
      return false;
    }
    lua_pushnumber(L_, d);
    return Add();
  }
  bool String(const char* s, rapidjson::SizeType n, bool) {
    lua_pushlstring(L_, s, n);
    return Add();
  }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    lua_pushlstring(L_, s, n);
    return true;
  }
  bool StartObject() { return Start(false, objectMeta_); }
  bool EndObject(rapidjson::SizeType) { return End(); }
  bool StartArray() { return Start(true, arrayMeta_); }
  bool EndArray(rapidjson::SizeType) { return End(); }

 private:
  struct Frame {
    bool array;
    lua_Integer count;
  };

  bool Start(bool array, int meta) {
    if (static_cast<int>(frames_.size()) >= maxDepth_) {
      tooDeep = true;
      return false;
    }
    if (!lua_checkstack(L_, 4)) return false;
    lua_createtable(L_, 0, 0);
    lua_pushvalue(L_, meta);
    lua_setmetatable(L_, -2);
    frames_.push_back({array, 0});
    return true;
  }
  bool End() {
    frames_.pop_back();
    return Add();
  }
  // Moves the value on top into the open container (or leaves the root).
  bool Add() {
    if (frames_.empty()) return true;
    Frame& top = frames_.back();
    if (top.array)
      lua_rawseti(L_, -2, ++top.count);
    else
      lua_rawset(L_, -3);
    return true;
  }

  lua_State* L_;
  int objectMeta_, arrayMeta_, maxDepth_;
  std::vector<Frame> frames_;
};

int ReadDepthOption(lua_State* L, int options, int fallback) {
  if (lua_isnoneornil(L, options)) return fallback;
  luaL_checktype(L, options, LUA_TTABLE);
  lua_getfield(L, options, "max_depth");
  int depth = fallback;
  if (!lua_isnil(L, -1)) {
    lua_Integer d = luaL_checkinteger(L, -1);
    luaL_argcheck(L, d >= 1, options, "max_depth must be at least 1");
    depth = static_cast<int>(std::min<lua_Integer>(d, kDepthCeiling));
  }
  lua_pop(L, 1);
  return depth;
}

// Pushes the decoded value, or nil and a message naming the byte offset.
int DecodeText(lua_State* L, const char* text, size_t size, int maxDepth) {
  int base = lua_gettop(L);
  lua_pushvalue(L, lua_upvalueindex(kObjectMeta));
  lua_pushvalue(L, lua_upvalueindex(kArrayMeta));
  Decoder decoder(L, base + 1, base + 2, maxDepth);
  rapidjson::MemoryStream stream(text, size);
  rapidjson::Reader reader;
  rapidjson::ParseResult result = reader.Parse<rapidjson::kParseNumbersAsStringsFlag>(stream, decoder);
  // The reader takes a NUL byte for the end of the text: anything after one is
  // trailing garbage, not the end.
  if (result && stream.Tell() < size) result.Set(rapidjson::kParseErrorDocumentRootNotSingular, stream.Tell());
  if (!result) {
    lua_settop(L, base);
    lua_pushnil(L);
    if (decoder.tooDeep)
      lua_pushfstring(L, "JSON error at byte offset %d: nesting deeper than %d levels",
                      static_cast<int>(result.Offset()) - 1, maxDepth);  // at the bracket
    else if (decoder.tooBig)
      lua_pushfstring(L, "JSON error at byte offset %d: %s", static_cast<int>(result.Offset() - decoder.tooBig),
                      rapidjson::GetParseError_En(rapidjson::kParseErrorNumberTooBig));
    else if (result.Code() == rapidjson::kParseErrorTermination)
      lua_pushfstring(L, "JSON error at byte offset %d: out of Lua stack", static_cast<int>(result.Offset()));
    else
      lua_pushfstring(L, "JSON error at byte offset %d: %s", static_cast<int>(result.Offset()),
                      rapidjson::GetParseError_En(result.Code()));
    return 2;
  }
  return 1;
}

int Decode(lua_State* L) {
  size_t size = 0;
  const char* text = luaL_checklstring(L, 1, &size);
  int depth = ReadDepthOption(L, 2, kDefaultDecodeDepth);
  lua_settop(L, 2);
  return DecodeText(L, text, size, depth);
}

// ---------------------------------------------------------------- encoding

struct EncodeOptions {
  bool pretty = false;
  bool sortKeys = false;
  bool emptyTableAsArray = false;
  int maxDepth = kDefaultEncodeDepth;
};

bool ReadBool(lua_State* L, int options, const char* name) {
  lua_getfield(L, options, name);
  bool value = lua_toboolean(L, -1);
  lua_pop(L, 1);
  return value;
}

EncodeOptions ReadEncodeOptions(lua_State* L, int options) {
  EncodeOptions o;
  if (lua_isnoneornil(L, options)) return o;
  luaL_checktype(L, options, LUA_TTABLE);
  o.pretty = ReadBool(L, options, "pretty");
  o.sortKeys = ReadBool(L, options, "sort_keys");
  o.emptyTableAsArray = ReadBool(L, options, "empty_table_as_array");
  o.maxDepth = ReadDepthOption(L, options, kDefaultEncodeDepth);
  return o;
}

template <typename Writer>
class Encoder {
 public:
  Encoder(lua_State* L, Writer& writer, const EncodeOptions& options, int objectMeta, int arrayMeta)
      : L_(L), w_(writer), o_(options), objectMeta_(objectMeta), arrayMeta_(arrayMeta) {}

  void Value(int idx, int depth) {
    switch (lua_type(L_, idx)) {
      case LUA_TNIL:
        w_.Null();
        return;
      case LUA_TBOOLEAN:
        w_.Bool(lua_toboolean(L_, idx));
        return;
      case LUA_TNUMBER:
        if (lua_isinteger(L_, idx)) {
          w_.Int64(lua_tointeger(L_, idx));
        } else {
          double d = lua_tonumber(L_, idx);
          if (!std::isfinite(d)) luaL_error(L_, "rapidjson.encode: cannot encode %s", std::isnan(d) ? "NaN" : "inf");
          w_.Double(d);
        }
        return;
      case LUA_TSTRING: {
        size_t n = 0;
        const char* s = lua_tolstring(L_, idx, &n);
        w_.String(s, static_cast<rapidjson::SizeType>(n));
        return;
      }
      case LUA_TLIGHTUSERDATA:
        if (lua_touserdata(L_, idx) == nullptr) {
          w_.Null();
          return;
        }
        break;
      case LUA_TTABLE:
        Table(idx, depth);
        return;
      default:
        break;
    }
    luaL_error(L_, "rapidjson.encode: cannot encode a %s", luaL_typename(L_, idx));
  }

 private:
  JsonType TypeOf(int idx) {
    if (!lua_getmetatable(L_, idx)) return JsonType::None;
    JsonType type = JsonType::None;
    if (lua_rawequal(L_, -1, objectMeta_)) {
      type = JsonType::Object;
    } else if (lua_rawequal(L_, -1, arrayMeta_)) {
      type = JsonType::Array;
    } else {
      lua_getfield(L_, -1, "__jsontype");
      if (const char* s = lua_tostring(L_, -1)) {
        if (std::strcmp(s, "object") == 0) type = JsonType::Object;
        if (std::strcmp(s, "array") == 0) type = JsonType::Array;
      }
      lua_pop(L_, 1);
    }
    lua_pop(L_, 1);
    return type;
  }

  // A plain table is an array when its keys are exactly 1..n.
  JsonType Guess(int idx, lua_Integer& length) {
    length = static_cast<lua_Integer>(lua_rawlen(L_, idx));
    lua_Integer count = 0;
    lua_pushnil(L_);
    while (lua_next(L_, idx)) {
      lua_pop(L_, 1);
      if (length == 0 || !lua_isinteger(L_, -1)) {
        lua_pop(L_, 1);
        return JsonType::Object;
      }
      lua_Integer k = lua_tointeger(L_, -1);
      if (k < 1 || k > length) {
        lua_pop(L_, 1);
        return JsonType::Object;
      }
      ++count;
    }
    if (count == 0) return o_.emptyTableAsArray ? JsonType::Array : JsonType::Object;
    return count == length ? JsonType::Array : JsonType::Object;
  }

  void Table(int idx, int depth) {
    if (depth >= o_.maxDepth)
      luaL_error(L_, "rapidjson.encode: nesting deeper than %d levels (a table that contains itself?)", o_.maxDepth);
    luaL_checkstack(L_, 6, "rapidjson.encode: nesting too deep");
    JsonType type = TypeOf(idx);
    lua_Integer length = 0;
    if (type == JsonType::None)
      type = Guess(idx, length);
    else if (type == JsonType::Array)
      length = static_cast<lua_Integer>(lua_rawlen(L_, idx));
    if (type == JsonType::Array) {
      w_.StartArray();
      for (lua_Integer i = 1; i <= length; ++i) {
        lua_rawgeti(L_, idx, i);
        Value(lua_gettop(L_), depth + 1);
        lua_pop(L_, 1);
      }
      w_.EndArray();
      return;
    }
    w_.StartObject();
    if (o_.sortKeys)
      SortedMembers(idx, depth);
    else
      Members(idx, depth);
    w_.EndObject();
  }

  // Key on top of the stack, written as text; numbers become their decimal form.
  void Key() {
    int t = lua_type(L_, -1);
    if (t == LUA_TSTRING) {
      size_t n = 0;
      const char* s = lua_tolstring(L_, -1, &n);
      w_.Key(s, static_cast<rapidjson::SizeType>(n));
    } else if (t == LUA_TNUMBER) {
      lua_pushvalue(L_, -1);  // tolstring on a copy, so lua_next still sees a number
      size_t n = 0;
      const char* s = lua_tolstring(L_, -1, &n);
      w_.Key(s, static_cast<rapidjson::SizeType>(n));
      lua_pop(L_, 1);
    } else {
      luaL_error(L_, "rapidjson.encode: object key must be a string or a number, not a %s", luaL_typename(L_, -1));
    }
  }

  void Members(int idx, int depth) {
    lua_pushnil(L_);
    while (lua_next(L_, idx)) {
      lua_pushvalue(L_, -2);
      Key();
      lua_pop(L_, 1);
      Value(lua_gettop(L_), depth + 1);
      lua_pop(L_, 1);
    }
  }

  struct SortKey {
    std::string text;
    int type;  // LUA_TSTRING or LUA_TNUMBER
    bool integer;
    lua_Integer i;
    lua_Number d;
  };

  void SortedMembers(int idx, int depth) {
    std::vector<SortKey> keys;
    lua_pushnil(L_);
    while (lua_next(L_, idx)) {
      lua_pop(L_, 1);
      int t = lua_type(L_, -1);
      if (t != LUA_TSTRING && t != LUA_TNUMBER)
        luaL_error(L_, "rapidjson.encode: object key must be a string or a number, not a %s", luaL_typename(L_, -1));
      SortKey key{{}, t, t == LUA_TNUMBER && lua_isinteger(L_, -1), 0, 0};
      if (t == LUA_TNUMBER) {
        if (key.integer)
          key.i = lua_tointeger(L_, -1);
        else
          key.d = lua_tonumber(L_, -1);
      }
      lua_pushvalue(L_, -1);  // tolstring on a copy, so lua_next still sees a number
      size_t n = 0;
      const char* s = lua_tolstring(L_, -1, &n);
      key.text.assign(s, n);
      lua_pop(L_, 1);
      keys.push_back(std::move(key));
    }
    std::sort(keys.begin(), keys.end(), [](const SortKey& a, const SortKey& b) { return a.text < b.text; });
    for (const SortKey& key : keys) {
      w_.Key(key.text.data(), static_cast<rapidjson::SizeType>(key.text.size()));
      if (key.type == LUA_TSTRING)
        lua_pushlstring(L_, key.text.data(), key.text.size());
      else if (key.integer)
        lua_pushinteger(L_, key.i);
      else
        lua_pushnumber(L_, key.d);
      lua_rawget(L_, idx);
      Value(lua_gettop(L_), depth + 1);
      lua_pop(L_, 1);
    }
  }

  lua_State* L_;
  Writer& w_;
  const EncodeOptions& o_;
  int objectMeta_, arrayMeta_;
};

// Encodes the value at `value` and pushes the text.
void EncodeValue(lua_State* L, int value, const EncodeOptions& options) {
  lua_pushvalue(L, lua_upvalueindex(kObjectMeta));
  int objectMeta = lua_gettop(L);
  lua_pushvalue(L, lua_upvalueindex(kArrayMeta));
  int arrayMeta = lua_gettop(L);
  rapidjson::StringBuffer buffer;
  if (options.pretty) {
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    Encoder<decltype(writer)>(L, writer, options, objectMeta, arrayMeta).Value(value, 0);
  } else {
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    Encoder<decltype(writer)>(L, writer, options, objectMeta, arrayMeta).Value(value, 0);
  }
  lua_settop(L, objectMeta - 1);
  lua_pushlstring(L, buffer.GetString(), buffer.GetSize());
}

int Encode(lua_State* L) {
  luaL_checkany(L, 1);
  EncodeOptions options = ReadEncodeOptions(L, 2);
  lua_settop(L, 2);
  EncodeValue(L, 1, options);
  return 1;
}

// ---------------------------------------------------------------- files through the host

int Load(lua_State* L) {
  std::string name = luaL_checkstring(L, 1);
  int depth = ReadDepthOption(L, 2, kDefaultDecodeDepth);
  lua_settop(L, 2);
  std::string bytes, error;
  if (!ReadThroughHost(L, name, bytes, error)) {
    lua_pushnil(L);
    lua_pushfstring(L, "rapidjson.load: %s", error.c_str());
    return 2;
  }
  int results = DecodeText(L, bytes.data(), bytes.size(), depth);
  if (results == 2) {
    // Name the file in front of the offset.
    lua_pushfstring(L, "%s: %s", name.c_str(), lua_tostring(L, -1));
    lua_remove(L, -2);
  }
  return results;
}

int Dump(lua_State* L) {
  luaL_checkany(L, 1);
  std::string name = luaL_checkstring(L, 2);
  EncodeOptions options = ReadEncodeOptions(L, 3);
  lua_settop(L, 3);
  EncodeValue(L, 1, options);
  size_t n = 0;
  const char* text = lua_tolstring(L, -1, &n);
  std::string error;
  if (!WriteThroughHost(L, name, std::string_view(text, n), error)) {
    lua_pushnil(L);
    lua_pushfstring(L, "rapidjson.dump: %s", error.c_str());
    return 2;
  }
  lua_pushboolean(L, 1);
  return 1;
}

// ---------------------------------------------------------------- type marks

int Mark(lua_State* L, int meta) {
  if (lua_isnoneornil(L, 1)) {
    lua_settop(L, 0);
    lua_newtable(L);
  } else {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_settop(L, 1);
  }
  lua_pushvalue(L, lua_upvalueindex(meta));
  lua_setmetatable(L, 1);
  return 1;
}
int Object(lua_State* L) { return Mark(L, kObjectMeta); }
int Array(lua_State* L) { return Mark(L, kArrayMeta); }

}  // namespace

int OpenRapidJson(lua_State* L) {
  static const luaL_Reg kFunctions[] = {
      {"decode", Guarded<Decode>}, {"encode", Guarded<Encode>}, {"load", Guarded<Load>},
      {"dump", Guarded<Dump>},     {"object", Object},          {"array", Array},
      {nullptr, nullptr},
  };
  lua_createtable(L, 0, 8);
  lua_createtable(L, 0, 1);
  lua_pushliteral(L, "object");
  lua_setfield(L, -2, "__jsontype");
  lua_createtable(L, 0, 1);
  lua_pushliteral(L, "array");
  lua_setfield(L, -2, "__jsontype");
  luaL_setfuncs(L, kFunctions, 2);
  lua_pushlightuserdata(L, nullptr);
  lua_setfield(L, -2, "null");
  lua_pushliteral(L, "rapidjson");
  lua_setfield(L, -2, "_NAME");
  return 1;
}

}  // namespace lua::detail
