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
#include <type_traits>
#include <vector>

#include "lua/modules/ModuleInternals.h"

namespace lua::modules::detail {
namespace {

constexpr int kObjectMeta = 1;  // upvalue indices shared by every function
constexpr int kArrayMeta = 2;
constexpr int kDefaultDecodeDepth = 1000;
constexpr int kDefaultEncodeDepth = 128;
constexpr int kDepthCeiling = 1000;  // encoding recurses in C++: keep the C stack bounded

enum class JsonType { None, Object, Array };

// ---------------------------------------------------------------- decoding

// The text of a Lua string (or a std::string), read up to its terminating
// NUL, which the reader takes for the end. Unlike rapidjson's StringStream it
// has no SIMD specialisations, which read whole aligned blocks and so past
// the end of the text; and unlike MemoryStream it needs no bounds check per
// byte. A NUL inside the text stops the reader early; the caller compares
// where it stopped with the length.
struct TextStream {
  using Ch = char;
  TextStream(const char* text, const char* end) : src_(text), head_(text), end_(end) {}
  Ch Peek() const { return *src_; }
  Ch Take() { return *src_++; }
  size_t Tell() const { return static_cast<size_t>(src_ - head_); }
  Ch* PutBegin() { return nullptr; }
  void Put(Ch) {}
  void Flush() {}
  size_t PutEnd(Ch*) { return 0; }
  const Ch* src_;
  const Ch* head_;
  const Ch* end_;  // the terminating NUL
};

}  // namespace
}  // namespace lua::modules::detail

template <>
struct rapidjson::StreamTraits<lua::modules::detail::TextStream> {
  enum { copyOptimization = 1 };
};

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace lua::modules::detail {
namespace {

// The first byte in [p, end) that ends the plain run of a string: a quote,
// a backslash or a control byte; `end` if none. Sixteen bytes at a time with
// unaligned loads that stay before `end`, then byte by byte.
const char* ScanPlain(const char* p, const char* end) {
#ifdef __SSE2__
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i slash = _mm_set1_epi8('\\');
  const __m128i below = _mm_set1_epi8(0x1f);
  while (end - p >= 16) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(s, quote), _mm_cmpeq_epi8(s, slash)),
                                     _mm_cmpeq_epi8(_mm_max_epu8(s, below), below));  // s < 0x20
    if (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit))) return p + __builtin_ctz(mask);
    p += 16;
  }
#endif
  while (p != end && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20) ++p;
  return p;
}

}  // namespace
}  // namespace lua::modules::detail

// The plain run of a string with escapes is copied in one go; the reader's
// own byte loop does the rest.
template <>
template <>
inline void
rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson::CrtAllocator>::ScanCopyUnescapedString<
    lua::modules::detail::TextStream,
    rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson::CrtAllocator>::StackStream<char>>(
    lua::modules::detail::TextStream& is, StackStream<char>& os) {
  const char* stop = lua::modules::detail::ScanPlain(is.src_, is.end_);
  size_t n = static_cast<size_t>(stop - is.src_);
  if (n) std::memcpy(os.Push(static_cast<SizeType>(n)), is.src_, n);
  is.src_ = stop;
}

namespace lua::modules::detail {
namespace {

// Values wait on the Lua stack until their container ends (or a chunk of
// them is ready), so each table is created once at its final size instead of
// growing through rehashes as members arrive.
class Decoder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Decoder> {
 public:
  Decoder(lua_State* L, int objectMeta, int arrayMeta, int maxDepth)
      : L_(L), objectMeta_(objectMeta), arrayMeta_(arrayMeta), maxDepth_(maxDepth) {
    frames_.reserve(16);
  }

  bool tooDeep = false;

  bool Null() {
    lua_pushlightuserdata(L_, nullptr);
    return Add();
  }
  bool Bool(bool b) {
    lua_pushboolean(L_, b);
    return Add();
  }
  // A number's text, checked by the caller. Converting it here keeps zero
  // with a large exponent ("0e80") zero (rapidjson's full-precision path turns
  // it into garbage) and every double exact. False when it is beyond the range
  // of a double.
  bool Number(const char* s, size_t n) {
    const char* end = s + n;
    const char* p = s + (*s == '-');
    // Up to 18 digits fit an int64 whatever they are.
    if (end - p <= 18) {
      uint64_t v = 0;
      const char* q = p;
      while (q != end && static_cast<unsigned>(*q - '0') < 10) v = v * 10 + static_cast<unsigned>(*q++ - '0');
      if (q == end) {
        lua_pushinteger(L_, *s == '-' ? -static_cast<lua_Integer>(v) : static_cast<lua_Integer>(v));
        return Add();
      }
    } else if (std::find_if(p, end, [](char c) { return c == '.' || c == 'e' || c == 'E'; }) == end) {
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
      if (std::isinf(d)) return false;
    } else if (ec != std::errc() || ptr != end) {
      return false;
    }
    lua_pushnumber(L_, d);
    return Add();
  }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool) { return Number(s, n); }
  bool String(const char* s, rapidjson::SizeType n, bool) {
    lua_pushlstring(L_, s, n);
    return Add();
  }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    lua_pushlstring(L_, s, n);
    return true;
  }
  bool StartObject() { return Start(false); }
  bool EndObject(rapidjson::SizeType) { return End(); }
  bool StartArray() { return Start(true); }
  bool EndArray(rapidjson::SizeType) { return End(); }

 private:
  static constexpr int kChunk = 64;  // values (array) or pairs (object) held on the stack at most

  struct Frame {
    bool array;
    bool created;        // the table exists at `slot`; before, the slot holds nil
    int slot;            // stack index of the table
    int pending;         // values (or pairs) above it, not yet in it
    lua_Integer stored;  // array elements already in it
  };

  bool Start(bool array) {
    if (static_cast<int>(frames_.size()) >= maxDepth_) {
      tooDeep = true;
      return false;
    }
    if (!lua_checkstack(L_, 2 * kChunk + 4)) return false;
    lua_pushnil(L_);
    frames_.push_back({array, false, lua_gettop(L_), 0, 0});
    return true;
  }

  // Moves the pending values into the table, creating it first.
  void Flush(Frame& f) {
    if (!f.created) {
      if (f.array)
        lua_createtable(L_, f.pending, 0);
      else
        lua_createtable(L_, 0, f.pending);
      lua_pushvalue(L_, f.array ? arrayMeta_ : objectMeta_);
      lua_setmetatable(L_, -2);
      lua_replace(L_, f.slot);
      f.created = true;
    }
    if (f.array) {
      for (int i = f.pending; i > 0; --i) lua_rawseti(L_, f.slot, f.stored + i);
      f.stored += f.pending;
    } else {
      // In order: of a key given twice, the last one wins.
      for (int i = 0; i < f.pending; ++i) {
        lua_pushvalue(L_, f.slot + 1 + 2 * i);
        lua_pushvalue(L_, f.slot + 2 + 2 * i);
        lua_rawset(L_, f.slot);
      }
      lua_settop(L_, f.slot);
    }
    f.pending = 0;
  }

  bool End() {
    Flush(frames_.back());
    frames_.pop_back();
    return Add();
  }

  // Counts the value on top into the open container (or leaves the root).
  bool Add() {
    if (frames_.empty()) return true;
    Frame& top = frames_.back();
    if (++top.pending == kChunk) Flush(top);
    return true;
  }

  lua_State* L_;
  int objectMeta_, arrayMeta_, maxDepth_;
  std::vector<Frame> frames_;
};

}  // namespace
}  // namespace lua::modules::detail

// Numbers are read straight from the text: checked by the JSON grammar with
// rapidjson's errors and offsets, then converted once (rapidjson's own
// strings-for-numbers path copies each number twice before handing it over).
template <>
template <>
inline void rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson::CrtAllocator>::ParseNumber<
    rapidjson::kParseNumbersAsStringsFlag, lua::modules::detail::TextStream, lua::modules::detail::Decoder>(
    lua::modules::detail::TextStream& is, lua::modules::detail::Decoder& handler) {
  auto digit = [](char c) { return static_cast<unsigned>(c - '0') < 10; };
  const char* start = is.src_;
  const char* p = start;
  auto fail = [&](ParseErrorCode code, const char* at) { SetParseError(code, static_cast<size_t>(at - is.head_)); };
  if (*p == '-') ++p;
  if (*p == '0') {
    ++p;
  } else if (digit(*p)) {
    while (digit(*++p)) {
    }
  } else {
    return fail(kParseErrorValueInvalid, p);
  }
  if (*p == '.') {
    if (!digit(*++p)) return fail(kParseErrorNumberMissFraction, p);
    while (digit(*++p)) {
    }
  }
  if (*p == 'e' || *p == 'E') {
    ++p;
    if (*p == '+' || *p == '-') ++p;
    if (!digit(*p)) return fail(kParseErrorNumberMissExponent, p);
    while (digit(*++p)) {
    }
  }
  is.src_ = p;
  if (!handler.Number(start, static_cast<size_t>(p - start))) fail(kParseErrorNumberTooBig, start);
}

// A string without escapes goes to the handler straight from the text, not
// through the reader's copy; others take the reader's own path.
template <>
template <>
inline void rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson::CrtAllocator>::ParseString<
    rapidjson::kParseNumbersAsStringsFlag, lua::modules::detail::TextStream, lua::modules::detail::Decoder>(
    lua::modules::detail::TextStream& is, lua::modules::detail::Decoder& handler, bool isKey) {
  is.Take();  // the opening quote
  const char* start = is.src_;
  const char* stop = lua::modules::detail::ScanPlain(start, is.end_);
  bool success;
  if (*stop == '"') {
    is.src_ = stop + 1;
    auto n = static_cast<SizeType>(stop - start);
    success = isKey ? handler.Key(start, n, false) : handler.String(start, n, false);
  } else {
    StackStream<char> stackStream(stack_);
    ParseStringToStream<rapidjson::kParseNumbersAsStringsFlag, UTF8<>, UTF8<>>(is, stackStream);
    RAPIDJSON_PARSE_ERROR_EARLY_RETURN_VOID;
    SizeType length = static_cast<SizeType>(stackStream.Length()) - 1;
    const char* const str = stackStream.Pop();
    success = isKey ? handler.Key(str, length, true) : handler.String(str, length, true);
  }
  if (!success) SetParseError(kParseErrorTermination, is.Tell());
}

namespace lua::modules::detail {
namespace {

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
// `text` must be followed by a NUL byte, as Lua strings and std::string are.
int DecodeText(lua_State* L, const char* text, size_t size, int maxDepth) {
  // A UTF-8 byte-order mark is not part of the JSON text; offsets still count it.
  size_t skipped = 0;
  if (size >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) skipped = 3;
  int base = lua_gettop(L);
  lua_pushvalue(L, lua_upvalueindex(kObjectMeta));
  lua_pushvalue(L, lua_upvalueindex(kArrayMeta));
  Decoder decoder(L, base + 1, base + 2, maxDepth);
  TextStream stream(text + skipped, text + size);
  rapidjson::Reader reader;
  rapidjson::ParseResult result = reader.Parse<rapidjson::kParseNumbersAsStringsFlag>(stream, decoder);
  // The reader takes a NUL byte for the end of the text: anything after one is
  // trailing garbage, not the end.
  if (result && skipped + stream.Tell() < size)
    result.Set(rapidjson::kParseErrorDocumentRootNotSingular, stream.Tell());
  if (!result) {
    int offset = static_cast<int>(result.Offset() + skipped);
    lua_settop(L, base);
    lua_pushnil(L);
    if (decoder.tooDeep)
      lua_pushfstring(L, "JSON error at byte offset %d: nesting deeper than %d levels", offset - 1,
                      maxDepth);  // at the bracket
    else if (result.Code() == rapidjson::kParseErrorTermination)
      lua_pushfstring(L, "JSON error at byte offset %d: out of Lua stack", offset);
    else
      lua_pushfstring(L, "JSON error at byte offset %d: %s", offset, rapidjson::GetParseError_En(result.Code()));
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

// A rapidjson writer that can take back everything written since a mark:
// an unmarked table is written as an array while its keys come as 1, 2, 3...
// and rewound if another key shows up.
template <typename Base>
class RewindableWriter : public Base {
 public:
  using Base::Base;
  struct Mark {
    size_t bytes, levels;
    size_t valueCount;
    bool hasRoot;
  };
  Mark Save() const {
    size_t count = this->level_stack_.Empty() ? 0 : this->level_stack_.template Top<typename Base::Level>()->valueCount;
    return {this->os_->GetSize(), this->level_stack_.GetSize(), count, this->hasRoot_};
  }
  void Rewind(const Mark& m) {
    this->os_->Pop(this->os_->GetSize() - m.bytes);
    this->level_stack_.template Pop<char>(this->level_stack_.GetSize() - m.levels);
    if (!this->level_stack_.Empty()) this->level_stack_.template Top<typename Base::Level>()->valueCount = m.valueCount;
    this->hasRoot_ = m.hasRoot;
  }

  // Compact output writes strings itself: plain runs are found sixteen bytes
  // at a time and copied whole; the escapes are rapidjson's.
  bool String(const char* s, rapidjson::SizeType n, bool copy = false) {
    if constexpr (kCompact) {
      this->Prefix(rapidjson::kStringType);
      WriteEscaped(s, n);
      return this->EndValue(true);
    } else {
      return Base::String(s, n, copy);
    }
  }
  bool Key(const char* s, rapidjson::SizeType n, bool copy = false) { return String(s, n, copy); }

 private:
  static constexpr bool kCompact = std::is_same_v<Base, rapidjson::Writer<rapidjson::StringBuffer>>;

  void WriteEscaped(const char* s, size_t n) {
    static const char kHex[] = "0123456789ABCDEF";
    rapidjson::StringBuffer& os = *this->os_;
    size_t room = n * 6 + 2;
    char* const first = os.Push(room);
    char* q = first;
    *q++ = '"';
    const char* end = s + n;
    for (;;) {
      const char* stop = ScanPlain(s, end);
      std::memcpy(q, s, static_cast<size_t>(stop - s));
      q += stop - s;
      if (stop == end) break;
      auto c = static_cast<unsigned char>(*stop);
      *q++ = '\\';
      switch (c) {
        case '"':
          *q++ = '"';
          break;
        case '\\':
          *q++ = '\\';
          break;
        case '\b':
          *q++ = 'b';
          break;
        case '\t':
          *q++ = 't';
          break;
        case '\n':
          *q++ = 'n';
          break;
        case '\f':
          *q++ = 'f';
          break;
        case '\r':
          *q++ = 'r';
          break;
        default:
          q[0] = 'u', q[1] = '0', q[2] = '0', q[3] = kHex[c >> 4], q[4] = kHex[c & 15];
          q += 5;
      }
      s = stop + 1;
    }
    *q++ = '"';
    os.Pop(room - static_cast<size_t>(q - first));
  }
};

// An unmarked table whose keys are all positive integers is an array, with
// null in the holes, unless it is sparser than this: past both bounds it
// stays an object, so {[1] = 1, [1000000] = 2} cannot become a million nulls.
constexpr lua_Integer kSparseSafe = 10;
constexpr lua_Integer kSparseRatio = 2;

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
      case LUA_TNUMBER: {
        // An integer, or a float with an integral value in the 64-bit range
        // (10/2 is 5), is written as an integer.
        double d = lua_tonumber(L_, idx);
        // Below 2^53 the double tells an integer and an integral float apart
        // from the rest exactly; beyond, only the integer itself does.
        if (d > -0x1p53 && d < 0x1p53) {
          if (d == static_cast<double>(static_cast<int64_t>(d)))
            w_.Int64(static_cast<int64_t>(d));
          else
            w_.Double(d);
          return;
        }
        if (lua_isinteger(L_, idx)) {
          w_.Int64(lua_tointeger(L_, idx));
          return;
        }
        if (d >= -0x1p63 && d < 0x1p63 && d == static_cast<double>(static_cast<int64_t>(d))) {
          w_.Int64(static_cast<int64_t>(d));
          return;
        }
        if (!std::isfinite(d)) luaL_error(L_, "rapidjson.encode: cannot encode %s", std::isnan(d) ? "NaN" : "inf");
        w_.Double(d);
        return;
      }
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
        Table(lua_absindex(L_, idx), depth);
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

  // An unmarked table: an array when its keys are only positive integers
  // and it is not too sparse; `length` is then its largest key.
  JsonType Guess(int idx, lua_Integer& length) {
    lua_Integer count = 0, max = 0;
    lua_pushnil(L_);
    while (lua_next(L_, idx)) {
      lua_pop(L_, 1);
      if (!lua_isinteger(L_, -1) || lua_tointeger(L_, -1) < 1) {
        lua_pop(L_, 1);
        return JsonType::Object;
      }
      max = std::max(max, lua_tointeger(L_, -1));
      ++count;
    }
    if (count == 0) return o_.emptyTableAsArray ? JsonType::Array : JsonType::Object;
    if (max > kSparseSafe && max > count * kSparseRatio) return JsonType::Object;
    length = max;
    return JsonType::Array;
  }

  void Elements(int idx, lua_Integer length, int depth) {
    w_.StartArray();
    for (lua_Integer i = 1; i <= length; ++i) {
      lua_rawgeti(L_, idx, i);
      Value(-1, depth + 1);
      lua_pop(L_, 1);
    }
    w_.EndArray();
  }

  enum class Pass { Written, Object, Unknown };

  // Writes an unmarked table as an array in one pass over its keys while they
  // come in order from 1. Otherwise the output is rewound, and the table is
  // an object when its first key is no integer, or else up to Guess.
  Pass OrderedArray(int idx, int depth) {
    lua_pushnil(L_);
    if (!lua_next(L_, idx)) return Pass::Unknown;     // empty: the options decide
    if (!lua_isinteger(L_, -2)) return Pass::Object;  // its first key and value stay on the stack
    auto mark = w_.Save();
    lua_Integer expected = 1;
    do {
      if (!lua_isinteger(L_, -2) || lua_tointeger(L_, -2) != expected) {
        lua_pop(L_, 2);
        w_.Rewind(mark);
        return Pass::Unknown;
      }
      if (expected++ == 1) w_.StartArray();
      Value(-1, depth + 1);
      lua_pop(L_, 1);
    } while (lua_next(L_, idx));
    w_.EndArray();
    return Pass::Written;
  }

  void Table(int idx, int depth) {
    if (depth >= o_.maxDepth)
      luaL_error(L_, "rapidjson.encode: nesting deeper than %d levels (a table that contains itself?)", o_.maxDepth);
    luaL_checkstack(L_, 6, "rapidjson.encode: nesting too deep");
    JsonType type = TypeOf(idx);
    lua_Integer length = 0;
    if (type == JsonType::None) {
      Pass pass = OrderedArray(idx, depth);
      if (pass == Pass::Written) return;
      if (pass == Pass::Object) {
        w_.StartObject();
        if (o_.sortKeys) {
          lua_pop(L_, 2);
          SortedMembers(idx, depth);
        } else {
          Members(idx, depth, true);
        }
        w_.EndObject();
        return;
      }
      type = Guess(idx, length);
    } else if (type == JsonType::Array) {
      length = static_cast<lua_Integer>(lua_rawlen(L_, idx));
    }
    if (type == JsonType::Array) {
      Elements(idx, length, depth);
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

  // Writes the members; with `started`, the first key and value are already
  // on the stack (lua_next's).
  void Members(int idx, int depth, bool started = false) {
    if (!started) {
      lua_pushnil(L_);
      if (!lua_next(L_, idx)) return;
    }
    do {
      if (lua_type(L_, -2) == LUA_TSTRING) {
        size_t n = 0;
        const char* s = lua_tolstring(L_, -2, &n);
        w_.Key(s, static_cast<rapidjson::SizeType>(n));
      } else {
        lua_pushvalue(L_, -2);
        Key();
        lua_pop(L_, 1);
      }
      Value(-1, depth + 1);
      lua_pop(L_, 1);
    } while (lua_next(L_, idx));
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
      Value(-1, depth + 1);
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
    RewindableWriter<rapidjson::PrettyWriter<rapidjson::StringBuffer>> writer(buffer);
    Encoder<decltype(writer)>(L, writer, options, objectMeta, arrayMeta).Value(value, 0);
  } else {
    RewindableWriter<rapidjson::Writer<rapidjson::StringBuffer>> writer(buffer);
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

// Marks t as a JSON object or array. A table with a metatable of its own (a
// class instance, say) keeps it and gets the mark in it; a table with one of
// the shared marks (decoded, or marked before) gets the other shared one, so
// remarking one table never changes another.
int Mark(lua_State* L, int meta) {
  if (lua_isnoneornil(L, 1)) {
    lua_settop(L, 0);
    lua_newtable(L);
  } else {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_settop(L, 1);
  }
  if (lua_getmetatable(L, 1) && !lua_rawequal(L, -1, lua_upvalueindex(kObjectMeta)) &&
      !lua_rawequal(L, -1, lua_upvalueindex(kArrayMeta))) {
    lua_pushstring(L, meta == kObjectMeta ? "object" : "array");
    lua_setfield(L, -2, "__jsontype");
    lua_settop(L, 1);
    return 1;
  }
  lua_settop(L, 1);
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

}  // namespace lua::modules::detail
