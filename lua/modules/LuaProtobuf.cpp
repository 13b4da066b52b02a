// "protobuf.c": descriptor environments, a table-driven wire codec, lazy
// readers, writers and field patterns for the protobuf.lua companion.
//
// Values: integers of every width are Lua integers (uint64 and fixed64 keep
// their 64 bits, so values above 2^63-1 read as negative integers and encode
// back to the same bits); float and double are Lua numbers; bool is a
// boolean; string and bytes are Lua strings; enums decode to their value name
// (a number the enum does not declare stays a number) and encode from a name
// or a number; messages are tables; repeated fields are arrays; map fields are
// key/value tables.
#include <lua.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <google/protobuf/descriptor.pb.h>

#include "lua/modules/ModuleInternals.h"
#include "lua/modules/ProtobufSchema.h"

namespace lua::modules::detail {
namespace {

using pb::Enum;
using pb::Field;
using pb::Kind;
using pb::Message;
using pb::Schema;
using pb::Wire;

constexpr int kMaxDepth = 100;  // nesting of messages and groups, as libprotobuf's default
// These four strings are the registry names of the metatables. NewMeta creates the metatables
// under them and luaL_checkudata compares against them, so a reader passed where a writer is
// expected raises an argument error instead of being cast to the wrong struct.
constexpr const char* kEnvMeta = "protobuf.c env";
constexpr const char* kReaderMeta = "protobuf.c rmessage";
constexpr const char* kWriterMeta = "protobuf.c wmessage";
constexpr const char* kPatternMeta = "protobuf.c pattern";

// One environment, constructed inside a Lua userdata. The struct holds the C++ side; the Lua
// values that go with it (field names, enum tables, metatables) sit in the store table, which is
// uservalue 1 of the same userdata, under integer slots that the schema's fields, enums and
// messages remember.
struct Env {
  // Owned: EnvNew allocates it and EnvGc deletes it. It is null until EnvNew has set up the
  // userdata, and deleting null does nothing, so an environment collected half-built is handled
  // too.
  Schema* schema = nullptr;
  // Text of the latest failure that was recorded here, read by LastError. A successful call leaves
  // it unchanged, so it says nothing about whether the last call worked.
  std::string lastError;
  // Next free key of the store table. It starts at 1 and only grows, so 0 is never a valid slot
  // and Message::metaSlot can use it to mean that no metatable has been built.
  int nextSlot = 1;
};

// An error of ours: caught by the Lua-facing function, which turns it into a
// Lua error or a nil-and-message result.
struct ProtoError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// ---------------------------------------------------------------- output buffer

class Buffer {
 public:
  const char* data() const { return data_.data(); }
  // The bytes written so far, not the size of data_, which is the room available.
  size_t size() const { return len_; }
  void Clear() { len_ = 0; }
  // Makes room for n more bytes and returns the place to write them. len_ does not move, so the
  // caller adds what it wrote. Growing may move the storage, which makes pointers from an earlier
  // call stale. With 60 of 64 bytes used and n = 10, the new size is max(128, 134) = 134.
  char* Grow(size_t n) {
    if (len_ + n > data_.size()) data_.resize(std::max(data_.size() * 2, len_ + n + 64));
    return data_.data() + len_;
  }
  void Byte(uint8_t b) {
    *Grow(1) = static_cast<char>(b);
    ++len_;
  }
  // Writes seven bits per byte, lowest group first, with the top bit set on each byte but the
  // last. 300 becomes AC 02: its low seven bits are 2C, plus the continuation bit, and the
  // remaining value is 2.
  void Varint(uint64_t v) {
    // Ten bytes hold the longest case, since 64 bits in groups of seven need ten groups. Reserving
    // them once avoids a check per byte.
    char* p = Grow(10);
    size_t n = 0;
    while (v >= 0x80) {
      p[n++] = static_cast<char>(v | 0x80);
      v >>= 7;
    }
    p[n++] = static_cast<char>(v);
    len_ += n;
  }
  // Shifting the value out byte by byte gives the little-endian order of the wire format whatever
  // the byte order of the host.
  void Fixed32(uint32_t v) {
    char* p = Grow(4);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(v >> (8 * i));
    len_ += 4;
  }
  void Fixed64(uint64_t v) {
    char* p = Grow(8);
    for (int i = 0; i < 8; ++i) p[i] = static_cast<char>(v >> (8 * i));
    len_ += 8;
  }
  void Bytes(const char* s, size_t n) {
    std::memcpy(Grow(n), s, n);
    len_ += n;
  }
  // The key in front of each field: the number in the upper bits, the wire type in the lowest
  // three. Field 1 with the length-delimited type 2 gives (1 << 3) | 2 = 0A.
  void Tag(int32_t number, Wire wire) { Varint((static_cast<uint64_t>(number) << 3) | wire); }
  // A length-delimited body: Open reserves one byte for the length, Close
  // writes it and moves the body if the length needs more bytes.
  size_t Open() {
    Byte(0);
    // The returned mark is the offset of the first body byte, one past the reserved length byte.
    // It is an offset and not a pointer because writing the body may move the storage.
    return len_;
  }
  // Finishes the body begun at mark. A body of 200 bytes needs the two length bytes C8 01, so it
  // moves up by one and the length takes the freed byte as well. Nested bodies must be closed
  // innermost first: the inner move then happens inside the outer body, whose own mark lies before
  // it and stays valid.
  void Close(size_t mark) {
    size_t body = len_ - mark;
    // Counts the bytes the length needs. Up to 127 it is one, which is the byte Open reserved, and
    // nothing has to move.
    size_t k = 1;
    for (uint64_t v = body; v >= 0x80; v >>= 7) ++k;
    if (k > 1) {
      // Comes before the pointers below are taken, because it may move the storage. The body is
      // then shifted with memmove since source and destination overlap.
      Grow(k - 1);
      std::memmove(data_.data() + mark + k - 1, data_.data() + mark, body);
    }
    char* p = data_.data() + mark - 1;
    uint64_t v = body;
    while (v >= 0x80) {
      *p++ = static_cast<char>(v | 0x80);
      v >>= 7;
    }
    *p = static_cast<char>(v);
    // One length byte was already counted by Open, so only the extra ones are added.
    len_ += k - 1;
  }

 private:
  // Its size is the reserved room; the bytes from len_ onward carry no meaning. Clear resets len_
  // alone and so keeps the room for reuse.
  std::string data_;
  size_t len_ = 0;
};

// ---------------------------------------------------------------- codec

uint32_t ZigZag32(int32_t n) { return (static_cast<uint32_t>(n) << 1) ^ static_cast<uint32_t>(n >> 31); }
// Maps small negative numbers to small unsigned ones so that their varints stay short: 0, -1, 1,
// -2 become 0, 1, 2, 3. The right shift of n spreads the sign into a mask of all zeros or all
// ones, and the xor then flips the bits of negative values.
uint64_t ZigZag64(int64_t n) { return (static_cast<uint64_t>(n) << 1) ^ static_cast<uint64_t>(n >> 63); }
// Undoes ZigZag32. The lowest bit holds the sign, and ~(n & 1) + 1 turns it into a mask of zeros
// or ones. For n = 3 this is 1 xor FFFFFFFF, which is FFFFFFFE or -2.
int32_t UnZigZag32(uint32_t n) { return static_cast<int32_t>((n >> 1) ^ (~(n & 1) + 1)); }
int64_t UnZigZag64(uint64_t n) { return static_cast<int64_t>((n >> 1) ^ (~(n & 1) + 1)); }

// Works against one environment; `store` is the absolute stack index of the
// environment's table of interned names, enum tables and metatables.
class Codec {
 public:
  // `envIdx` is where the environment's userdata is (on the stack or an
  // upvalue): metatables built on the way refer to it.
  Codec(lua_State* L, Env& env, int store, int envIdx, const uint8_t* base = nullptr)
      : L_(L), env_(env), store_(store), envIdx_(envIdx), base_(base) {}

  const Schema& schema() const { return *env_.schema; }

  // ---------------- decoding

  [[noreturn]] void Fail(const Message& m, const uint8_t* at, const std::string& what) const {
    throw ProtoError(m.name + ": " + what + " at byte offset " + std::to_string(at - base_));
  }

  // Reads one varint and moves p past it. The start is remembered in at, so that an error names
  // the offset where the number began and not the byte where reading stopped. AC 02 gives 2C + (2
  // << 7) = 300.
  uint64_t Varint(const Message& m, const uint8_t*& p, const uint8_t* end) const {
    const uint8_t* at = p;
    uint64_t v = 0;
    // Shifts of 0 to 63 allow ten bytes. In the tenth only the lowest bit still fits into the
    // result; higher ones are shifted out. A continuation bit on the tenth byte ends the loop and
    // fails below.
    for (int shift = 0; shift < 70; shift += 7) {
      if (p >= end) Fail(m, at, "truncated varint");
      uint8_t b = *p++;
      v |= static_cast<uint64_t>(b & 0x7f) << shift;
      if (!(b & 0x80)) return v;
    }
    Fail(m, at, "varint longer than 10 bytes");
  }
  uint64_t Fixed(const Message& m, const uint8_t*& p, const uint8_t* end, int bytes) const {
    // Checked before p moves, so the loop below reads no byte past end.
    if (end - p < bytes) Fail(m, p, "truncated fixed" + std::to_string(bytes * 8) + " value");
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    p += bytes;
    return v;
  }
  // Reads a length and checks it against what is left: nothing is allocated
  // for a length the input does not hold.
  const uint8_t* Length(const Message& m, const uint8_t*& p, const uint8_t* end) const {
    const uint8_t* at = p;
    uint64_t n = Varint(m, p, end);
    // Compared as unsigned 64-bit numbers before p + n is formed: a huge length would otherwise
    // overflow the pointer arithmetic. On return p stands on the first body byte and the result
    // one past the last, so callers read the body and then set p to the result.
    if (n > static_cast<uint64_t>(end - p))
      Fail(m, at, "length " + std::to_string(n) + " runs past the end of the data");
    return p + n;
  }

  // Moves p past one value whose tag has already been read, without building anything on the Lua
  // stack. number matters for groups, whose end tag must carry the same field number. NewReader
  // also uses this to find where an element ends.
  void Skip(const Message& m, int32_t number, unsigned wire, const uint8_t*& p, const uint8_t* end, int depth) const {
    const uint8_t* at = p;
    switch (wire) {
      case pb::kVarint:
        Varint(m, p, end);
        return;
      case pb::kFixed64:
        Fixed(m, p, end, 8);
        return;
      case pb::kFixed32:
        Fixed(m, p, end, 4);
        return;
      case pb::kLen:
        p = Length(m, p, end);
        return;
      case pb::kStartGroup:
        // Groups have no length in front, so skipping one means walking its contents, and nested
        // groups recurse. The limit keeps crafted or damaged input from exhausting the C++ stack.
        if (depth >= kMaxDepth) Fail(m, at, "groups nested deeper than " + std::to_string(kMaxDepth));
        for (;;) {
          if (p >= end) Fail(m, at, "group of field " + std::to_string(number) + " has no end");
          uint64_t tag = Varint(m, p, end);
          unsigned w = tag & 7;
          // The end tag belongs to this group if the number agrees. Each inner group consumes its
          // own end tag in the recursive call, so one seen here closes the current level.
          if (w == pb::kEndGroup) {
            if ((tag >> 3) != static_cast<uint64_t>(number)) Fail(m, at, "mismatched end-group tag");
            return;
          }
          Skip(m, static_cast<int32_t>(tag >> 3), w, p, end, depth + 1);
        }
      case pb::kEndGroup:
        // Reached when an end tag turns up with no group open at this level, since the loop above
        // handles the matching ones itself.
        Fail(m, at, "unexpected end-group tag");
      default:
        Fail(m, at, "invalid wire type " + std::to_string(wire));
    }
  }

  const Message& SubMessage(const Message& m, const Field& f) const {
    // A negative index means that the type's descriptor has not been registered. Throwing here
    // delays the error until the field is really used, so a schema with a missing dependency still
    // works for its other fields.
    if (f.message < 0) throw ProtoError(m.name + "." + f.name + ": type " + f.typeName + " is not registered");
    return *schema().messages[f.message];
  }
  const Enum& EnumOf(const Message& m, const Field& f) const {
    if (f.enumType < 0) throw ProtoError(m.name + "." + f.name + ": enum " + f.typeName + " is not registered");
    return *schema().enums[f.enumType];
  }

  // Pushes the field's name from the store by its slot, which saves creating the string from C++
  // text for each field of each message.
  void PushName(const Field& f) { lua_rawgeti(L_, store_, f.nameSlot); }

  // Pushes the enum's value name, or the number if the enum does not declare it.
  void PushEnum(const Enum& e, int32_t v) {
    lua_rawgeti(L_, store_, e.byNumberSlot);
    // The table made by Intern maps numbers to names. A number that is not in it replaces the nil,
    // and the lookup table is then removed so that exactly one value is left on the stack.
    if (lua_rawgeti(L_, -1, v) == LUA_TNIL) {
      lua_pop(L_, 1);
      lua_pushinteger(L_, v);
    }
    lua_remove(L_, -2);
  }

  // Reads one non-message element of f at p and pushes it.
  void PushScalar(const Message& m, const Field& f, const uint8_t*& p, const uint8_t* end, bool enumNumber = false) {
    switch (f.kind) {
      case Kind::Int32:
        // Negative int32 values travel as ten-byte varints, sign-extended to 64 bits. Keeping the
        // low 32 bits restores them: FFFFFFFFFFFFFFFF becomes -1.
        lua_pushinteger(L_, static_cast<int32_t>(Varint(m, p, end)));
        return;
      case Kind::Int64:
      case Kind::Uint64:
        // Both kinds keep their 64 bits, so a uint64 of 2^64 - 1 reads as -1 in Lua.
        lua_pushinteger(L_, static_cast<lua_Integer>(Varint(m, p, end)));
        return;
      case Kind::Uint32:
        lua_pushinteger(L_, static_cast<uint32_t>(Varint(m, p, end)));
        return;
      case Kind::Sint32:
        lua_pushinteger(L_, UnZigZag32(static_cast<uint32_t>(Varint(m, p, end))));
        return;
      case Kind::Sint64:
        lua_pushinteger(L_, UnZigZag64(Varint(m, p, end)));
        return;
      case Kind::Bool:
        lua_pushboolean(L_, Varint(m, p, end) != 0);
        return;
      case Kind::Enum: {
        int32_t v = static_cast<int32_t>(Varint(m, p, end));
        // Patterns and the integer reader want the raw number. This path does not look up the
        // enum, so it also works when the enum type is not registered.
        if (enumNumber)
          lua_pushinteger(L_, v);
        else
          PushEnum(EnumOf(m, f), v);
        return;
      }
      case Kind::Fixed32:
        lua_pushinteger(L_, static_cast<uint32_t>(Fixed(m, p, end, 4)));
        return;
      case Kind::Sfixed32:
        // The step through uint32_t takes the low 32 bits first, and the second cast then gives
        // them their sign.
        lua_pushinteger(L_, static_cast<int32_t>(static_cast<uint32_t>(Fixed(m, p, end, 4))));
        return;
      case Kind::Fixed64:
      case Kind::Sfixed64:
        lua_pushinteger(L_, static_cast<lua_Integer>(Fixed(m, p, end, 8)));
        return;
      case Kind::Float:
        lua_pushnumber(L_, std::bit_cast<float>(static_cast<uint32_t>(Fixed(m, p, end, 4))));
        return;
      case Kind::Double:
        lua_pushnumber(L_, std::bit_cast<double>(Fixed(m, p, end, 8)));
        return;
      case Kind::String:
      case Kind::Bytes: {
        const uint8_t* stop = Length(m, p, end);
        // Copies the bytes into a Lua string with an explicit length, so zero bytes inside are
        // kept. The contents are not checked for valid UTF-8.
        lua_pushlstring(L_, reinterpret_cast<const char*>(p), stop - p);
        p = stop;
        return;
      }
      default:
        Fail(m, p, "field " + f.name + " is not a scalar");
    }
  }

  // Pushes a new table with the message's defaults metatable.
  void NewMessageTable(const Message& m) {
    // The size is a hint to avoid rehashing. It is capped at 16 because a message type may declare
    // many fields of which a given message carries few.
    lua_createtable(L_, 0, static_cast<int>(std::min<size_t>(m.fields.size(), 16)));
    PushMetatable(m);
    lua_setmetatable(L_, -2);
  }

  void PushMetatable(const Message& m) {
    // Built on first use and then shared by the tables of this type. The const_cast is there
    // because the slot is cached in the schema's Message, which the codec otherwise only reads.
    // BuildMetatable sets metaSlot, so the line below finds it.
    if (m.metaSlot == 0) BuildMetatable(const_cast<Message&>(m));
    lua_rawgeti(L_, store_, m.metaSlot);
  }

  // Pushes the value a field has when it is absent.
  void PushDefault(const Message& m, const Field& f) {
    switch (f.kind) {
      case Kind::Bool:
        lua_pushboolean(L_, f.hasDefault && f.defaultText == "true");
        return;
      case Kind::String:
      case Kind::Bytes:
        if (f.hasDefault)
          lua_pushlstring(L_, f.defaultText.data(), f.defaultText.size());
        else
          lua_pushliteral(L_, "");
        return;
      case Kind::Enum: {
        const Enum& e = EnumOf(m, f);
        if (f.hasDefault) {
          lua_pushlstring(L_, f.defaultText.data(), f.defaultText.size());
        } else {
          // Without an explicit default an enum field reads as its first declared value, given by
          // name just as decoded values are.
          lua_pushlstring(L_, e.values[0].name.data(), e.values[0].name.size());
        }
        return;
      }
      case Kind::Float:
      case Kind::Double:
        // The descriptor carries defaults as text. The three special spellings are mapped by hand
        // and other text goes through strtod, so "1.5" becomes 1.5.
        if (f.hasDefault) {
          const std::string& t = f.defaultText;
          double d = t == "inf"    ? HUGE_VAL
                     : t == "-inf" ? -HUGE_VAL
                     : t == "nan"  ? std::nan("")
                                   : std::strtod(t.c_str(), nullptr);
          lua_pushnumber(L_, d);
        } else {
          lua_pushnumber(L_, 0.0);
        }
        return;
      case Kind::Message:
      case Kind::Group:
        // A sub-message has no default value here; LazyIndex creates a table for one when a script
        // reads it.
        lua_pushnil(L_);
        return;
      default:
        // The two parsers differ at the top of the range: strtoll would clamp 18446744073709551615
        // to 2^63 - 1, while strtoull keeps the bits, which read as -1 in Lua. The narrower kinds
        // fit into strtoll.
        if (f.hasDefault) {
          // Unsigned 64-bit defaults above 2^63-1 keep their bits, like decoded values.
          if (f.kind == Kind::Uint64 || f.kind == Kind::Fixed64)
            lua_pushinteger(L_, static_cast<lua_Integer>(std::strtoull(f.defaultText.c_str(), nullptr, 10)));
          else
            lua_pushinteger(L_, static_cast<lua_Integer>(std::strtoll(f.defaultText.c_str(), nullptr, 10)));
        } else {
          lua_pushinteger(L_, 0);
        }
        return;
    }
  }

  // Pushes the list table of a repeated field of the table at t, creating it.
  void PushList(const Field& f, int t) {
    PushName(f);
    // A raw read, so that the metatable's __index is not asked and cannot create the list by
    // itself. Whichever way it goes, the list is left on top of the stack, and t must be an
    // absolute index because the pushes here shift relative ones.
    if (lua_rawget(L_, t) == LUA_TTABLE) return;
    lua_pop(L_, 1);
    lua_createtable(L_, 4, 0);
    PushName(f);
    lua_pushvalue(L_, -2);
    lua_rawset(L_, t);
  }

  // A field's tag: its number (checked) and wire type.
  std::pair<int32_t, unsigned> ReadTag(const Message& m, const uint8_t*& p, const uint8_t* end) {
    const uint8_t* at = p;
    uint64_t tag = Varint(m, p, end);
    uint64_t number = tag >> 3;
    // Field 0 is not legal in the wire format. The upper check also makes the narrowing to int32_t
    // below exact.
    if (number == 0 || number > static_cast<uint64_t>(pb::kMaxFieldNumber)) Fail(m, at, "invalid field number");
    return {static_cast<int32_t>(number), static_cast<unsigned>(tag & 7)};
  }

  // Decodes the bytes from p to end into the table at absolute index t. It is called again for
  // sub-messages with end set to their own end, so a nested message cannot read into its parent's
  // data. Fields are stored raw as they arrive, and a singular scalar that comes twice keeps its
  // last value.
  void DecodeInto(const Message& m, int t, const uint8_t* p, const uint8_t* end, int depth) {
    if (depth > kMaxDepth) Fail(m, p, "messages nested deeper than " + std::to_string(kMaxDepth));
    // Each nesting level leaves values on the Lua stack while it works, so room is requested per
    // level instead of once for the whole message.
    if (!lua_checkstack(L_, 8)) Fail(m, p, "out of Lua stack");
    while (p < end) {
      auto [number, wire] = ReadTag(m, p, end);
      const Field* f = m.Find(number);
      if (!f) {
        Skip(m, number, wire, p, end, depth);
        continue;
      }
      if (f->repeated) {
        // For a repeated field f->wire is the wire type of a single element, so this branch takes
        // one element per tag. A packed run arrives as length-delimited and is handled by the next
        // branch.
        if (wire == f->wire) {
          if (f->map) {
            DecodeMapEntry(m, *f, t, p, end, depth);
            continue;
          }
          PushList(*f, t);
          // The length is read before the element is pushed and gives the append position.
          // Elements of one list may be spread over the message between other fields, so no
          // counter is carried across tags.
          lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L_, -1));
          PushElement(m, *f, p, end, depth);
          lua_rawseti(L_, -2, n + 1);
          lua_pop(L_, 1);
        } else if (wire == pb::kLen && pb::Packable(f->kind)) {
          // Packed and unpacked runs are both accepted, whatever the field declares.
          const uint8_t* stop = Length(m, p, end);
          PushList(*f, t);
          lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L_, -1));
          // Elements are read with stop as their limit, so a value that is cut off at the end of
          // the run fails instead of continuing into the next field. A run of length 0 leaves an
          // empty list.
          while (p < stop) {
            PushScalar(m, *f, p, stop);
            lua_rawseti(L_, -2, ++n);
          }
          lua_pop(L_, 1);
        } else {
          Skip(m, f->number, wire, p, end, depth);
        }
        continue;
      }
      if (wire != f->wire) {
        // A known number with another wire type reads as an unknown field, as libprotobuf does.
        Skip(m, f->number, wire, p, end, depth);
        continue;
      }
      if (f->kind == Kind::Message) {
        // A message field seen twice is merged, as the wire format says.
        const Message& sub = SubMessage(m, *f);
        const uint8_t* stop = Length(m, p, end);
        PushName(*f);
        // Read raw, so only a sub-message that an earlier occurrence stored counts as present. It
        // is then decoded into again: singular fields are overwritten and lists continue to grow.
        if (lua_rawget(L_, t) != LUA_TTABLE) {
          lua_pop(L_, 1);
          NewMessageTable(sub);
          PushName(*f);
          lua_pushvalue(L_, -2);
          lua_rawset(L_, t);
        }
        DecodeInto(sub, lua_gettop(L_), p, stop, depth + 1);
        lua_pop(L_, 1);
        // DecodeInto received p by value, so the position in this message is moved here.
        p = stop;
        continue;
      }
      PushName(*f);
      PushScalar(m, *f, p, end);
      lua_rawset(L_, t);
    }
    // Absent repeated fields read as empty lists, never as nil.
    for (const Field& f : m.fields) {
      // Runs after the whole input has been read. Lists are stored as real entries, so pairs shows
      // them as well; the scalar defaults are reached through the metatable instead.
      if (!f.repeated) continue;
      PushName(f);
      if (lua_rawget(L_, t) == LUA_TNIL) {
        PushName(f);
        lua_createtable(L_, 0, 0);
        lua_rawset(L_, t);
      }
      lua_pop(L_, 1);
    }
  }

  // Pushes one element: a scalar or a decoded message.
  void PushElement(const Message& m, const Field& f, const uint8_t*& p, const uint8_t* end, int depth) {
    // The caller has already read the tag. For a message each element becomes a new table, because
    // list elements are separate and are not merged like a singular field.
    if (f.kind != Kind::Message) {
      PushScalar(m, f, p, end);
      return;
    }
    const Message& sub = SubMessage(m, f);
    const uint8_t* stop = Length(m, p, end);
    NewMessageTable(sub);
    DecodeInto(sub, lua_gettop(L_), p, stop, depth + 1);
    p = stop;
  }

  void DecodeMapEntry(const Message& m, const Field& f, int t, const uint8_t*& p, const uint8_t* end, int depth) {
    PushList(f, t);
    DecodeMapEntryInto(m, f, lua_gettop(L_), p, end, depth);
    lua_pop(L_, 1);
  }

  // Reads one entry into the key/value table at `map` (an absolute index).
  void DecodeMapEntryInto(const Message& m, const Field& f, int map, const uint8_t*& p, const uint8_t* end, int depth) {
    const Message& entry = SubMessage(m, f);
    const uint8_t* stop = Length(m, p, end);
    NewMessageTable(entry);
    // The entry is decoded as an ordinary message with key as field 1 and value as field 2. Only
    // these two are copied to the map; the entry table itself is dropped at the end.
    int e = lua_gettop(L_);
    DecodeInto(entry, e, p, stop, depth + 1);
    p = stop;
    lua_getfield(L_, e, "key");  // absent parts read their defaults through the metatable
    lua_getfield(L_, e, "value");
    // A registered message type gets its empty table from the metatable. When nil remains for a
    // message value, SubMessage is asked for the type and throws if it is not registered.
    if (lua_isnil(L_, -1)) {
      const Field* value = entry.Find(2);
      if (value && value->kind == Kind::Message) {
        lua_pop(L_, 1);
        NewMessageTable(SubMessage(entry, *value));
      }
    }
    // Checked because lua_rawset would raise on a nil key. The set pops key and value, and a key
    // that appears twice keeps the later value.
    if (lua_isnil(L_, -2)) Fail(m, stop, f.name + ": map entry without a key");
    lua_rawset(L_, map);
    lua_pop(L_, 1);  // the entry
  }

  // ---------------- patterns: sub-messages travel as their encoded bytes,
  // enums as numbers.

  // Reads the fields of m that have a slot (slotOf, by field index) into
  // results base + 1 + slot, skipping every other field. A field given more
  // than once: the last value wins, a sub-message's bytes are joined (which
  // is how the wire format merges them), lists grow.
  void Unpack(const Message& m, const std::vector<int>& slotOf, int base, const uint8_t* p, const uint8_t* end) {
    // Works on result slots of the Lua stack that PatternUnpack has filled with nil. For the
    // pattern "id name", id has slot 0 and its value goes to base + 1, name has slot 1 and goes to
    // base + 2.
    while (p < end) {
      auto [number, wire] = ReadTag(m, p, end);
      const Field* f = m.Find(number);
      // The position of f in m.fields is found by pointer difference and selects the slot. Unknown
      // fields and fields outside the pattern both end up with -1 and are skipped.
      int slot = f ? slotOf[f - m.fields.data()] : -1;
      if (slot < 0) {
        Skip(m, number, wire, p, end, 0);
        continue;
      }
      int idx = base + 1 + slot;
      if (f->repeated) {
        // The slot holds nil until the first occurrence; later ones add to the same table.
        if (lua_type(L_, idx) != LUA_TTABLE) {
          lua_createtable(L_, 0, 0);
          lua_replace(L_, idx);
        }
        if (f->map && wire == pb::kLen) {
          DecodeMapEntryInto(m, *f, idx, p, end, 0);
        } else if (wire == f->wire) {
          PushPatternElement(m, *f, p, end);
          lua_rawseti(L_, idx, static_cast<lua_Integer>(lua_rawlen(L_, idx)) + 1);
        } else if (wire == pb::kLen && pb::Packable(f->kind)) {
          const uint8_t* stop = Length(m, p, end);
          lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L_, idx));
          while (p < stop) {
            PushScalar(m, *f, p, stop, true);
            lua_rawseti(L_, idx, ++n);
          }
        } else {
          Skip(m, f->number, wire, p, end, 0);
        }
        continue;
      }
      if (wire != f->wire) {
        Skip(m, f->number, wire, p, end, 0);
        continue;
      }
      PushPatternElement(m, *f, p, end);
      // Two encodings of the same message type joined end to end decode as their merge. The older
      // bytes are moved below the newer ones first, because for a singular field given twice the
      // later one wins.
      if (f->kind == Kind::Message && lua_type(L_, idx) == LUA_TSTRING) {
        lua_pushvalue(L_, idx);
        lua_insert(L_, -2);
        lua_concat(L_, 2);
      }
      lua_replace(L_, idx);
    }
  }

  void PushPatternElement(const Message& m, const Field& f, const uint8_t*& p, const uint8_t* end) {
    if (f.kind != Kind::Message) {
      PushScalar(m, f, p, end, true);
      return;
    }
    const uint8_t* stop = Length(m, p, end);
    // The sub-message stays encoded, so its contents are not checked here. A script can unpack it
    // with another pattern or pass it back to pack unchanged.
    lua_pushlstring(L_, reinterpret_cast<const char*>(p), stop - p);
    p = stop;
  }

  // What unpack gives for an absent field.
  void PushPatternDefault(const Message& m, const Field& f) {
    if (f.repeated) {
      lua_createtable(L_, 0, 0);
    } else if (f.kind == Kind::Message) {
      lua_pushliteral(L_, "");
    } else {
      PushDefault(m, f);
      // PushDefault gives the enum's name, while patterns use numbers. The name is looked up in
      // the table by name, and insert and remove leave just the number on the stack.
      if (f.kind == Kind::Enum) {
        lua_rawgeti(L_, store_, EnumOf(m, f).byNameSlot);
        lua_insert(L_, -2);
        lua_rawget(L_, -2);
        lua_remove(L_, -2);
      }
    }
  }

  // Writes field f from the value at idx: a sub-message as its bytes (a
  // string) or as a table; repeated ones from a list of either.
  void PackField(const Message& m, const Field& f, int idx, Buffer& out) {
    // Scalars, lists of scalars and maps are written as in an ordinary encode. Sub-messages take
    // the other path because they may come as finished bytes.
    if (f.kind != Kind::Message || f.map) {
      EncodeField(m, f, idx, out, 0);
      return;
    }
    if (!f.repeated) {
      PackMessage(m, f, idx, out);
      return;
    }
    if (!lua_istable(L_, idx)) Bad(m, f, std::string("table expected, got ") + luaL_typename(L_, idx));
    lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L_, idx));
    for (lua_Integer i = 1; i <= n; ++i) {
      lua_rawgeti(L_, idx, i);
      PackMessage(m, f, lua_gettop(L_), out);
      lua_pop(L_, 1);
    }
  }

  void PackMessage(const Message& m, const Field& f, int idx, Buffer& out) {
    out.Tag(f.number, pb::kLen);
    // A string is taken as the encoded sub-message and gets only a length in front; its contents
    // are not examined. Any other value goes to EncodeElement, which writes the length itself and
    // rejects what is not a table.
    if (lua_type(L_, idx) == LUA_TSTRING) {
      size_t n = 0;
      const char* s = lua_tolstring(L_, idx, &n);
      out.Varint(n);
      out.Bytes(s, n);
      return;
    }
    EncodeElement(m, f, idx, out, 0);
  }

  // ---------------- encoding

  [[noreturn]] void Bad(const Message& m, const Field& f, const std::string& what) const {
    throw ProtoError(m.name + "." + f.name + ": " + what);
  }

  lua_Integer Integer(const Message& m, const Field& f, int idx) {
    int isnum = 0;
    // Follows Lua's own conversions: 3.0 and the string "3" both give 3, while 3.5 fails with the
    // message about the representation. Other types fail with the type name.
    lua_Integer v = lua_tointegerx(L_, idx, &isnum);
    if (isnum) return v;
    if (lua_type(L_, idx) == LUA_TNUMBER) Bad(m, f, "number has no integer representation");
    Bad(m, f, std::string(pb::KindName(f.kind)) + " expected, got " + luaL_typename(L_, idx));
  }
  int32_t Int32(const Message& m, const Field& f, int idx) {
    lua_Integer v = Integer(m, f, idx);
    // The range is tested on the 64-bit value, since a cast alone would silently turn 2^32 + 1
    // into 1.
    if (v < INT32_MIN || v > INT32_MAX) Bad(m, f, std::to_string(v) + " out of range for " + pb::KindName(f.kind));
    return static_cast<int32_t>(v);
  }
  uint32_t Uint32(const Message& m, const Field& f, int idx) {
    lua_Integer v = Integer(m, f, idx);
    if (v < 0 || v > static_cast<lua_Integer>(UINT32_MAX))
      Bad(m, f, std::to_string(v) + " out of range for " + pb::KindName(f.kind));
    return static_cast<uint32_t>(v);
  }
  double Number(const Message& m, const Field& f, int idx) {
    int isnum = 0;
    // Strings that hold a number are accepted as well, as lua_tonumberx converts them.
    lua_Number v = lua_tonumberx(L_, idx, &isnum);
    if (!isnum) Bad(m, f, std::string("number expected, got ") + luaL_typename(L_, idx));
    return v;
  }
  // Accepts a value name or a number. A name must be declared in the enum. A number is checked for
  // the int32 range alone, so a value the enum does not declare can be decoded and encoded again
  // without loss.
  int32_t EnumValue(const Message& m, const Field& f, int idx) {
    if (lua_type(L_, idx) == LUA_TSTRING) {
      const Enum& e = EnumOf(m, f);
      lua_rawgeti(L_, store_, e.byNameSlot);
      lua_pushvalue(L_, idx);
      if (lua_rawget(L_, -2) != LUA_TNUMBER)
        Bad(m, f, std::string("no value ") + lua_tostring(L_, idx) + " in enum " + e.name);
      int32_t v = static_cast<int32_t>(lua_tointeger(L_, -1));
      // Removes the lookup result and the name table, so the stack is as it was before the call.
      lua_pop(L_, 2);
      return v;
    }
    if (lua_type(L_, idx) != LUA_TNUMBER)
      Bad(m, f, std::string("enum name or number expected, got ") + luaL_typename(L_, idx));
    return Int32(m, f, idx);
  }

  // Writes one element of f (no tag) from the value at idx.
  void EncodeElement(const Message& m, const Field& f, int idx, Buffer& out, int depth) {
    switch (f.kind) {
      case Kind::Int32:
        // Sign-extended to 64 bits first, as the wire format asks for int32: -1 takes ten bytes.
        // Enum values below are written the same way. ZigZag kinds avoid this length.
        out.Varint(static_cast<uint64_t>(static_cast<int64_t>(Int32(m, f, idx))));
        return;
      case Kind::Int64:
      case Kind::Uint64:
        out.Varint(static_cast<uint64_t>(Integer(m, f, idx)));
        return;
      case Kind::Uint32:
        out.Varint(Uint32(m, f, idx));
        return;
      case Kind::Sint32:
        out.Varint(ZigZag32(Int32(m, f, idx)));
        return;
      case Kind::Sint64:
        out.Varint(ZigZag64(Integer(m, f, idx)));
        return;
      case Kind::Bool:
        // Besides booleans, integers are accepted, with 0 as false and anything else as true.
        // Going through Integer makes other types fail, nil included.
        if (lua_type(L_, idx) == LUA_TBOOLEAN)
          out.Byte(lua_toboolean(L_, idx) ? 1 : 0);
        else
          out.Byte(Integer(m, f, idx) != 0 ? 1 : 0);
        return;
      case Kind::Enum:
        out.Varint(static_cast<uint64_t>(static_cast<int64_t>(EnumValue(m, f, idx))));
        return;
      case Kind::Fixed32:
        out.Fixed32(Uint32(m, f, idx));
        return;
      case Kind::Sfixed32:
        out.Fixed32(static_cast<uint32_t>(Int32(m, f, idx)));
        return;
      case Kind::Fixed64:
      case Kind::Sfixed64:
        out.Fixed64(static_cast<uint64_t>(Integer(m, f, idx)));
        return;
      case Kind::Float:
        out.Fixed32(std::bit_cast<uint32_t>(static_cast<float>(Number(m, f, idx))));
        return;
      case Kind::Double:
        out.Fixed64(std::bit_cast<uint64_t>(Number(m, f, idx)));
        return;
      case Kind::String:
      case Kind::Bytes: {
        int type = lua_type(L_, idx);
        // Checked by type before lua_tolstring, which turns a number at idx into a string in
        // place. That side effect is the reason EncodeMap passes a copy of its key.
        if (type != LUA_TSTRING && type != LUA_TNUMBER)
          Bad(m, f, std::string("string expected, got ") + luaL_typename(L_, idx));
        size_t n = 0;
        const char* s = lua_tolstring(L_, idx, &n);
        out.Varint(n);
        out.Bytes(s, n);
        return;
      }
      case Kind::Message: {
        if (!lua_istable(L_, idx)) Bad(m, f, std::string("table expected, got ") + luaL_typename(L_, idx));
        const Message& sub = SubMessage(m, f);
        // The size of the body is known only after it is written, hence the Open and Close pair
        // around the recursion.
        size_t mark = out.Open();
        EncodeMessage(sub, idx, out, depth + 1);
        out.Close(mark);
        return;
      }
      default:
        Bad(m, f, "cannot be written");
    }
  }

  // Writes field f with tags from the value at idx (not nil).
  void EncodeField(const Message& m, const Field& f, int idx, Buffer& out, int depth) {
    // A value that is present is written even when it equals the default. Absent fields do not get
    // this far, because the callers leave out nil.
    if (!f.repeated) {
      out.Tag(f.number, f.wire);
      EncodeElement(m, f, idx, out, depth);
      return;
    }
    if (!lua_istable(L_, idx)) Bad(m, f, std::string("table expected, got ") + luaL_typename(L_, idx));
    if (f.map) {
      EncodeMap(m, f, idx, out, depth);
      return;
    }
    lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L_, idx));
    // An empty list writes nothing, not even a packed field of length 0. The receiver cannot tell
    // it from an absent one, and DecodeInto gives an empty list for both.
    if (n == 0) return;
    if (f.packed) {
      out.Tag(f.number, pb::kLen);
      size_t mark = out.Open();
      // The elements follow each other without tags inside one length-delimited body. A packed
      // list holding 1, 2, 3 in field 4 becomes 22 03 01 02 03.
      for (lua_Integer i = 1; i <= n; ++i) {
        lua_rawgeti(L_, idx, i);
        EncodeElement(m, f, lua_gettop(L_), out, depth);
        lua_pop(L_, 1);
      }
      out.Close(mark);
      return;
    }
    for (lua_Integer i = 1; i <= n; ++i) {
      lua_rawgeti(L_, idx, i);
      out.Tag(f.number, f.wire);
      EncodeElement(m, f, lua_gettop(L_), out, depth);
      lua_pop(L_, 1);
    }
  }

  void EncodeMap(const Message& m, const Field& f, int idx, Buffer& out, int depth) {
    const Message& entry = SubMessage(m, f);
    const Field* key = entry.Find(1);
    const Field* value = entry.Find(2);
    if (!key || !value) Bad(m, f, "map entry type without key and value");
    // Walks the table with lua_next, whose order is unspecified, so two encodes of equal maps may
    // place their entries differently.
    lua_pushnil(L_);
    while (lua_next(L_, idx)) {
      int v = lua_gettop(L_);
      // Each pair is a small message of its own with the key as field 1 and the value as field 2,
      // and each carries the map field's tag. Both parts are written even if they equal their
      // defaults.
      out.Tag(f.number, pb::kLen);
      size_t mark = out.Open();
      out.Tag(key->number, key->wire);
      lua_pushvalue(L_, v - 1);  // a copy, so converting it leaves lua_next's key alone
      EncodeElement(entry, *key, lua_gettop(L_), out, depth + 1);
      lua_pop(L_, 1);
      out.Tag(value->number, value->wire);
      EncodeElement(entry, *value, v, out, depth + 1);
      out.Close(mark);
      lua_pop(L_, 1);
    }
  }

  void EncodeMessage(const Message& m, int t, Buffer& out, int depth) {
    // Besides real nesting this stops a table that reaches itself, which would otherwise recurse
    // without end.
    if (depth > kMaxDepth)
      throw ProtoError(m.name + ": messages nested deeper than " + std::to_string(kMaxDepth) +
                       " (a table that contains itself?)");
    if (!lua_checkstack(L_, 8)) throw ProtoError(m.name + ": out of Lua stack");
    for (const Field& f : m.fields) {
      PushName(f);
      // Read raw: defaults that come from the metatable are not written, so a decoded message
      // encodes the singular fields that were set. Keys in the table that name no field of the
      // type are not looked at and raise no error.
      if (lua_rawget(L_, t) != LUA_TNIL) EncodeField(m, f, lua_gettop(L_), out, depth);
      lua_pop(L_, 1);
    }
  }

 private:
  // Defaults of the singular fields, read through __index of decoded tables.
  // A message with message, repeated or map fields gets a function instead:
  // an absent one reads as a new table (the sub-message's defaults, or an
  // empty list) kept in the message, so m.profile.nick_name and
  // m.profile.tags[1] = x work on a message decoded without a profile.
  void BuildMetatable(Message& m) {
    // The metatable under construction stays at the bottom, with the table of scalar defaults
    // above it. Without lazy fields that defaults table itself becomes __index, and Lua answers
    // absent fields without calling into C++.
    lua_createtable(L_, 0, 2);
    lua_createtable(L_, 0, static_cast<int>(m.fields.size()));
    bool lazy = false;
    for (const Field& f : m.fields) {
      if (f.repeated || f.kind == Kind::Message) {
        lazy = true;
        continue;
      }
      PushName(f);
      PushDefault(m, f);
      lua_rawset(L_, -3);
    }
    if (lazy) {
      // Tells LazyIndex what to create for a name: true stands for a list, an integer for a
      // sub-message by its index in the schema. A sub-message of an unregistered type gets no
      // entry and so reads as nil.
      lua_createtable(L_, 0, 4);
      for (const Field& f : m.fields) {
        if (f.repeated) {
          PushName(f);
          lua_pushboolean(L_, 1);
          lua_rawset(L_, -3);
        } else if (f.kind == Kind::Message && f.message >= 0) {
          PushName(f);
          lua_pushinteger(L_, f.message);
          lua_rawset(L_, -3);
        }
      }
      lua_pushvalue(L_, envIdx_);
      // Takes the defaults table, the kinds table and the environment as upvalues, in the order
      // LazyIndex expects. The call pops the three and leaves the closure, so the metatable is
      // again right below the top. Holding the environment keeps its schema alive as long as
      // tables use this metatable.
      lua_pushcclosure(L_, Guarded<LazyIndex>, 3);
    }
    lua_setfield(L_, -2, "__index");
    lua_pushstring(L_, m.name.c_str());
    lua_setfield(L_, -2, "__name");
    // The slot is assigned as the last step, so a throw while defaults are pushed, for instance
    // for an unregistered enum, leaves metaSlot at 0 and the next use tries again.
    m.metaSlot = env_.nextSlot++;
    lua_rawseti(L_, store_, m.metaSlot);
  }

 public:
  // __index of messages with sub-messages or lists. Upvalues: the scalar
  // defaults, field name -> message index (or true for a list), the environment.
  static int LazyIndex(lua_State* L) {
    lua_settop(L, 2);
    lua_pushvalue(L, 2);
    // Scalars are answered from the defaults and not stored in the message, so reading one does
    // not change what a later encode writes.
    if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TNIL) return 1;
    lua_pop(L, 1);
    lua_pushvalue(L, 2);
    int kind = lua_rawget(L, lua_upvalueindex(2));
    if (kind == LUA_TNIL) return 1;
    // The type of the stored value makes the choice: a boolean marks a list, an integer a message
    // index.
    if (kind == LUA_TBOOLEAN) {
      lua_createtable(L, 0, 0);
    } else {
      Env* env = static_cast<Env*>(lua_touserdata(L, lua_upvalueindex(3)));
      int index = static_cast<int>(lua_tointeger(L, -1));
      lua_getiuservalue(L, lua_upvalueindex(3), 1);
      // Sub-messages are created one level per read, so a type that contains itself does not
      // expand endlessly. The store table was just pushed, which makes lua_gettop its absolute
      // index, and the upvalue index serves as the environment's position if a metatable has to be
      // built.
      Codec(L, *env, lua_gettop(L), lua_upvalueindex(3)).NewMessageTable(*env->schema->messages[index]);
    }
    lua_pushvalue(L, 2);
    lua_pushvalue(L, -2);
    // Stored raw in the message so that the next read finds the same table and writes into it are
    // kept. A sub-message kept this way is also seen by a later encode, which writes it even if it
    // is still empty.
    lua_rawset(L, 1);
    return 1;
  }

 private:
  // The codec owns nothing: it lives for one call, and the stack indices it holds are valid for
  // that call's stack frame.
  lua_State* L_;
  Env& env_;
  int store_;
  int envIdx_;
  // Start of the input, used to turn positions into byte offsets for error texts. It stays null in
  // codecs that only encode or build tables.
  const uint8_t* base_;
};

// ---------------------------------------------------------------- environment

Env* CheckEnv(lua_State* L, int idx) { return static_cast<Env*>(luaL_checkudata(L, idx, kEnvMeta)); }

// Pushes the environment's store table.
int PushStore(lua_State* L, int env) {
  // Returns an absolute index, which stays right while more values are pushed. The table is
  // anchored in the environment's uservalue and so outlives the stack slot.
  lua_getiuservalue(L, env, 1);
  return lua_gettop(L);
}

// Lua frees the memory of the userdata but knows nothing of the C++ object in it, so the
// destructor is called by hand.
int EnvGc(lua_State* L) {
  Env* env = static_cast<Env*>(lua_touserdata(L, 1));
  delete env->schema;
  env->schema = nullptr;
  env->~Env();
  return 0;
}

// Interns names and builds enum tables for everything registered since last time.
void Intern(lua_State* L, Env& env, int store, size_t firstMessage, size_t firstEnum) {
  Schema& s = *env.schema;
  for (size_t i = firstMessage; i < s.messages.size(); ++i) {
    for (Field& f : s.messages[i]->fields) {
      lua_pushlstring(L, f.name.data(), f.name.size());
      f.nameSlot = env.nextSlot++;
      lua_rawseti(L, store, f.nameSlot);
    }
  }
  for (size_t i = firstEnum; i < s.enums.size(); ++i) {
    Enum& e = *s.enums[i];
    lua_createtable(L, 0, static_cast<int>(e.values.size()));
    lua_createtable(L, 0, static_cast<int>(e.values.size()));
    // Walking backwards lets earlier declarations overwrite later ones. With A = 1 and B = 1,
    // number 1 first maps to B and then to A, while both names map to 1.
    for (auto it = e.values.rbegin(); it != e.values.rend(); ++it) {  // the first name of an alias wins
      lua_pushlstring(L, it->name.data(), it->name.size());
      lua_rawseti(L, -3, it->number);
      lua_pushinteger(L, it->number);
      lua_setfield(L, -2, it->name.c_str());
    }
    e.byNameSlot = env.nextSlot++;
    lua_rawseti(L, store, e.byNameSlot);
    e.byNumberSlot = env.nextSlot++;
    lua_rawseti(L, store, e.byNumberSlot);
  }
}

// Registers descriptor-set bytes; pushes true, or nil and the message.
int RegisterBytes(lua_State* L, Env& env, int envIdx, const char* data, size_t size) {
  // Remembered before registering, so that Intern can tell the new types from the old.
  size_t firstMessage = env.schema->messages.size();
  size_t firstEnum = env.schema->enums.size();
  std::string error;
  try {
    env.schema->Register(data, size);
  } catch (const std::exception& e) {
    error = e.what();
  }
  // The failure is reported after the handler has ended, as nil plus a message on the Lua stack.
  // The result count of 2 is how the callers recognise it.
  if (!error.empty()) {
    env.lastError = "protobuf.register: " + error;
    lua_pushnil(L);
    lua_pushstring(L, env.lastError.c_str());
    return 2;
  }
  // Comes before any table of the new types is made, since PushName depends on the slots filled
  // here.
  Intern(L, env, PushStore(L, envIdx), firstMessage, firstEnum);
  // Types that were missing may be known now: metatables are built again on
  // next use (tables made before keep theirs).
  for (auto& m : env.schema->messages) m->metaSlot = 0;
  lua_pushboolean(L, 1);
  return 1;
}

// descriptor.proto as a FileDescriptorSet, from libprotobuf's own copy:
// every environment knows google.protobuf.FileDescriptorSet and its parts,
// so scripts can build descriptor sets (from .proto text parsed in Lua, say)
// and register them without bringing these types along.
const std::string& DescriptorTypes() {
  // Built once per process on the first call and shared by the environments made later.
  static const std::string bytes = [] {
    google::protobuf::FileDescriptorSet set;
    google::protobuf::FileDescriptorSet::descriptor()->file()->CopyTo(set.add_file());
    return set.SerializeAsString();
  }();
  return bytes;
}

int EnvNew(lua_State* L) {
  void* mem = lua_newuserdatauv(L, sizeof(Env), 1);
  Env* env = new (mem) Env();
  // The metatable is set right after the object is constructed, so __gc cleans up if one of the
  // steps below raises. The store table has to be in place before RegisterBytes, which writes into
  // it through Intern.
  luaL_setmetatable(L, kEnvMeta);
  int envIdx = lua_gettop(L);
  lua_newtable(L);
  lua_setiuservalue(L, -2, 1);
  env->schema = new Schema();
  const std::string& builtin = DescriptorTypes();
  // On failure the message is on top of the stack and becomes the error, because without the
  // built-in types no environment is returned.
  if (RegisterBytes(L, *env, envIdx, builtin.data(), builtin.size()) != 1) return lua_error(L);
  lua_settop(L, envIdx);
  return 1;
}

int EnvRegister(lua_State* L) {
  Env* env = CheckEnv(L, 1);
  size_t size = 0;
  const char* data = luaL_checklstring(L, 2, &size);
  return RegisterBytes(L, *env, 1, data, size);
}

// Reads the file through ReadThroughHost and registers its bytes. A failed read and a failed
// registration both give nil and a message that begins with this function's name.
int EnvRegisterFile(lua_State* L) {
  Env* env = CheckEnv(L, 1);
  std::string name = luaL_checkstring(L, 2);
  std::string bytes, error;
  if (!ReadThroughHost(L, name, bytes, error)) {
    env->lastError = "protobuf.register_file: " + error;
    lua_pushnil(L);
    lua_pushstring(L, env->lastError.c_str());
    return 2;
  }
  int results = RegisterBytes(L, *env, 1, bytes.data(), bytes.size());
  // RegisterBytes has put its own prefix in front of the error. It is cut off and replaced, so
  // "protobuf.register: X" becomes "protobuf.register_file: name: X", and the string on the stack
  // is exchanged to match.
  if (results == 2) {
    env->lastError =
        "protobuf.register_file: " + name + ": " + env->lastError.substr(std::strlen("protobuf.register: "));
    lua_pop(L, 1);
    lua_pushstring(L, env->lastError.c_str());
  }
  return results;
}

const Message& CheckMessage(lua_State* L, Env& env, int idx) {
  const char* name = luaL_checkstring(L, idx);
  const Message* m = env.schema->FindMessage(name);
  // luaL_error does not return, so the dereference below is reached with a valid pointer.
  if (!m) luaL_error(L, "protobuf: message type %s is not registered", name);
  return *m;
}

// An unknown enum type raises, whereas a value the enum does not declare gives nil, so a script
// can test values without catching errors.
int EnvEnumId(lua_State* L) {
  Env* env = CheckEnv(L, 1);
  const char* type = luaL_checkstring(L, 2);
  const Enum* e = env->schema->FindEnum(type);
  if (!e) return luaL_error(L, "protobuf.enum_id: enum %s is not registered", type);
  if (lua_type(L, 3) == LUA_TNUMBER) {  // already a number: check it is declared
    lua_Integer v = lua_tointeger(L, 3);
    for (const auto& value : e->values)
      if (value.number == v) {
        lua_pushinteger(L, v);
        return 1;
      }
    lua_pushnil(L);
    return 1;
  }
  std::string_view name = luaL_checkstring(L, 3);
  for (const auto& value : e->values)
    if (value.name == name) {
      lua_pushinteger(L, value.number);
      return 1;
    }
  lua_pushnil(L);
  return 1;
}

int EnvEnumName(lua_State* L) {
  Env* env = CheckEnv(L, 1);
  const char* type = luaL_checkstring(L, 2);
  lua_Integer v = luaL_checkinteger(L, 3);
  const Enum* e = env->schema->FindEnum(type);
  if (!e) return luaL_error(L, "protobuf.enum_name: enum %s is not registered", type);
  // The first match in declaration order wins, which for aliases is the same name that decoding
  // gives.
  for (const auto& value : e->values)
    if (value.number == v) {
      lua_pushstring(L, value.name.c_str());
      return 1;
    }
  lua_pushnil(L);
  return 1;
}

// (env, type) -> "message" | "enum" | nil
// (env, type, field) -> kind name, "optional" | "repeated" | "map", type name or nil; nil if no such field
int EnvType(lua_State* L) {
  Env* env = CheckEnv(L, 1);
  const char* type = luaL_checkstring(L, 2);
  const Message* m = env->schema->FindMessage(type);
  if (lua_isnoneornil(L, 3)) {
    if (m)
      lua_pushliteral(L, "message");
    else if (env->schema->FindEnum(type))
      lua_pushliteral(L, "enum");
    else
      lua_pushnil(L);
    return 1;
  }
  const char* fieldName = luaL_checkstring(L, 3);
  // With a field name given, an unknown message type gives nil just as an unknown field does, and
  // nothing is raised.
  const Field* f = m ? m->FindByName(fieldName) : nullptr;
  if (!f) {
    lua_pushnil(L);
    return 1;
  }
  lua_pushstring(L, pb::KindName(f->kind));
  // Map fields count as repeated too, so map is tested first.
  lua_pushstring(L, f->map ? "map" : f->repeated ? "repeated" : "optional");
  if (f->typeName.empty())
    lua_pushnil(L);
  else
    lua_pushstring(L, f->typeName.c_str());
  return 3;
}

int LastError(lua_State* L) {
  Env* env = CheckEnv(L, 1);
  lua_pushstring(L, env->lastError.c_str());
  return 1;
}

// ---------------------------------------------------------------- whole messages

// (env, type, table) -> bytes; raises on a value the type cannot hold.
int EncodeTable(lua_State* L) {
  Env* env = CheckEnv(L, 1);
  const Message& m = CheckMessage(L, *env, 2);
  luaL_checktype(L, 3, LUA_TTABLE);
  // Dropping extra arguments puts the store at index 4 and keeps the table at 3, where the codec
  // reads it.
  lua_settop(L, 3);
  int store = PushStore(L, 1);
  Buffer out;
  std::string error;
  // The codec reports problems by throwing. The text is copied out and the Lua error raised after
  // the handler, so no C++ exception is active at that point.
  try {
    Codec(L, *env, store, 1).EncodeMessage(m, 3, out, 0);
  } catch (const ProtoError& e) {
    error = e.what();
  }
  if (!error.empty()) {
    env->lastError = "protobuf.encode: " + error;
    lua_pushstring(L, env->lastError.c_str());
    return lua_error(L);
  }
  lua_pushlstring(L, out.data(), out.size());
  return 1;
}

// (env, type, bytes [, length]) -> table, or false and a message with the byte offset.
int DecodeBytes(lua_State* L) {
  Env* env = CheckEnv(L, 1);
  const Message& m = CheckMessage(L, *env, 2);
  size_t size = 0;
  const auto* data = reinterpret_cast<const uint8_t*>(luaL_checklstring(L, 3, &size));
  if (!lua_isnoneornil(L, 4)) {  // only the first `length` bytes
    lua_Integer n = luaL_checkinteger(L, 4);
    luaL_argcheck(L, n >= 0 && static_cast<size_t>(n) <= size, 4, "length out of range");
    size = static_cast<size_t>(n);
  }
  // Index 3 must keep the string for the whole decode, because data points into its memory.
  lua_settop(L, 3);
  int store = PushStore(L, 1);
  std::string error;
  try {
    Codec codec(L, *env, store, 1, data);
    codec.NewMessageTable(m);
    // The store is at index 4 and the new message table was pushed right after it, which makes
    // store + 1 its absolute index.
    codec.DecodeInto(m, store + 1, data, data + size, 0);
  } catch (const ProtoError& e) {
    error = e.what();
  }
  if (!error.empty()) {
    // An error leaves half-built tables on the stack; they are dropped before the two results are
    // pushed.
    lua_settop(L, store);
    env->lastError = "protobuf.decode: " + error;
    lua_pushboolean(L, 0);
    lua_pushstring(L, env->lastError.c_str());
    return 2;
  }
  return 1;
}

// (env, type [, t]) -> t (or a new table) reading type's defaults.
int DefaultTable(lua_State* L) {
  Env* env = CheckEnv(L, 1);
  const Message& m = CheckMessage(L, *env, 2);
  if (lua_isnoneornil(L, 3)) {
    // Both branches leave the table to be changed at index 3, so the rest of the function can
    // treat them alike.
    lua_settop(L, 2);
    lua_newtable(L);
  } else {
    luaL_checktype(L, 3, LUA_TTABLE);
    lua_settop(L, 3);
  }
  int store = PushStore(L, 1);
  Codec(L, *env, store, 1).PushMetatable(m);
  // Replaces a metatable the table may already have. The fields it holds are untouched.
  lua_setmetatable(L, 3);
  lua_settop(L, 3);
  return 1;
}

// Copies the defaults of every absent singular field into the decoded
// message at t and into each sub-message it holds (lists and maps too), so
// pairs sees every field. Absent sub-messages stay absent: a message type
// may contain itself.
void Extract(lua_State* L, Env& env, const Message& m, int t, int store, int depth) {
  if (depth > kMaxDepth) throw ProtoError(m.name + ": messages nested deeper than " + std::to_string(kMaxDepth));
  if (!lua_checkstack(L, 8)) throw ProtoError(m.name + ": out of Lua stack");
  // Passes 1 as the environment's index, so the environment has to be the first argument of the
  // running Lua function, as it is in ExtractTable.
  Codec codec(L, env, store, 1);
  for (const Field& f : m.fields) {
    codec.PushName(f);
    int type = lua_rawget(L, t);
    // Repeated fields and sub-messages are excluded here, so what gets filled in are scalars and
    // enums. The raw read makes sure that a default seen through the metatable still counts as
    // absent.
    if (type == LUA_TNIL && !f.repeated && f.kind != Kind::Message) {
      codec.PushName(f);
      codec.PushDefault(m, f);
      lua_rawset(L, t);
    } else if (type == LUA_TTABLE && f.kind == Kind::Message && f.message >= 0) {
      const Message& sub = *env.schema->messages[f.message];
      int v = lua_gettop(L);
      if (!f.repeated) {
        Extract(L, env, sub, v, store, depth + 1);
      } else if (f.map) {
        // The values of a map need filling only when they are messages. Their type comes from
        // field 2 of the entry type, since the entries themselves no longer exist as tables.
        const Field* value = sub.Find(2);
        if (value && value->kind == Kind::Message && value->message >= 0) {
          const Message& valueType = *env.schema->messages[value->message];
          lua_pushnil(L);
          // The recursion changes the value tables and not the map being walked, which lua_next
          // requires while it traverses.
          while (lua_next(L, v)) {
            if (lua_istable(L, -1)) Extract(L, env, valueType, lua_gettop(L), store, depth + 1);
            lua_pop(L, 1);
          }
        }
      } else {
        lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, v));
        for (lua_Integer i = 1; i <= n; ++i) {
          if (lua_rawgeti(L, v, i) == LUA_TTABLE) Extract(L, env, sub, lua_gettop(L), store, depth + 1);
          lua_pop(L, 1);
        }
      }
    }
    lua_pop(L, 1);
  }
}

// (env, type, t) -> t
int ExtractTable(lua_State* L) {
  Env* env = CheckEnv(L, 1);
  const Message& m = CheckMessage(L, *env, 2);
  luaL_checktype(L, 3, LUA_TTABLE);
  lua_settop(L, 3);
  int store = PushStore(L, 1);
  std::string error;
  try {
    Extract(L, *env, m, 3, store, 0);
  } catch (const ProtoError& e) {
    error = e.what();
  }
  if (!error.empty()) return luaL_error(L, "protobuf.extract: %s", error.c_str());
  lua_settop(L, 3);
  return 1;
}

// ---------------------------------------------------------------- readers
// A reader indexes the top-level fields of one message's bytes and decodes a
// value only when asked. Uservalues: 1 the bytes, 2 the environment.

struct Element {
  // Byte offsets from the start of the reader's data, with end one past the last byte. The tag is
  // not included, but a length prefix is, so values are later read by the same functions that
  // decode whole messages.
  uint32_t begin, end;
};

// The index of one message's top-level fields. data points into the string kept as uservalue 1,
// and fields has one list per schema field, empty when the field does not occur.
struct Reader {
  int message = -1;
  const uint8_t* data = nullptr;
  std::vector<std::vector<Element>> fields;  // by field index
};

Reader* CheckReader(lua_State* L, int idx) {
  auto* r = static_cast<Reader*>(luaL_checkudata(L, idx, kReaderMeta));
  // A reader has a negative index until it is completely built and again after deletion, so this
  // one test covers both.
  if (r->message < 0) luaL_error(L, "protobuf: reader used after delete");
  return r;
}

int ReaderGc(lua_State* L) {
  static_cast<Reader*>(lua_touserdata(L, 1))->~Reader();
  return 0;
}

// Builds a reader on the string at bytesIdx; pushes it, or nil and a message.
int NewReader(lua_State* L, int envIdx, Env& env, const Message& m, int bytesIdx) {
  size_t size = 0;
  const auto* data = reinterpret_cast<const uint8_t*>(lua_tolstring(L, bytesIdx, &size));
  auto* r = new (lua_newuserdatauv(L, sizeof(Reader), 2)) Reader();
  // Set before the parse so that __gc releases the vectors if the input turns out to be damaged.
  luaL_setmetatable(L, kReaderMeta);
  int rIdx = lua_gettop(L);
  std::string error;
  // Element offsets are 32 bits wide, so longer input could not be addressed. The error is thrown
  // inside the try to share the reporting below.
  if (size > UINT32_MAX) error = m.name + ": message too large";
  try {
    if (!error.empty()) throw ProtoError(error);
    // The store index is 0 because indexing uses ReadTag, Skip and Length alone, and these push
    // nothing and do not look at the store.
    Codec codec(L, env, 0, envIdx, data);
    r->fields.resize(m.fields.size());
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    while (p < end) {
      auto [number, wire] = codec.ReadTag(m, p, end);
      const Field* f = m.Find(number);
      if (!f) {
        codec.Skip(m, number, wire, p, end, 0);
        continue;
      }
      auto& list = r->fields[f - m.fields.data()];
      const uint8_t* start = p;
      if (wire == f->wire) {
        // Skip serves to find the end of the value; nothing is decoded yet. Damaged lengths and
        // cut-off fields are thus noticed when the reader is made, while the inside of a
        // sub-message is not examined until it is asked for.
        codec.Skip(m, f->number, wire, p, end, 0);
        if (!f->repeated) list.clear();  // the last one wins
        list.push_back({static_cast<uint32_t>(start - data), static_cast<uint32_t>(p - data)});
      } else if (wire == pb::kLen && f->repeated && pb::Packable(f->kind)) {
        const uint8_t* stop = codec.Length(m, p, end);
        // A packed run is split into one range per element, so access by index works the same for
        // packed and unpacked lists.
        while (p < stop) {
          const uint8_t* one = p;
          codec.Skip(m, f->number, f->wire, p, stop, 0);
          list.push_back({static_cast<uint32_t>(one - data), static_cast<uint32_t>(p - data)});
        }
      } else {
        codec.Skip(m, f->number, wire, p, end, 0);
      }
    }
  } catch (const ProtoError& e) {
    error = e.what();
  }
  if (!error.empty()) {
    env.lastError = "protobuf.reader: " + error;
    lua_pushnil(L);
    lua_pushstring(L, env.lastError.c_str());
    return 2;
  }
  // Set after the input was indexed successfully, which is what makes the reader usable for
  // CheckReader.
  r->message = env.schema->MessageIndex(m.name);
  r->data = data;
  // Keeps the string reachable for the garbage collector as long as the reader lives; without it
  // data would dangle once the script dropped the string.
  lua_pushvalue(L, bytesIdx);
  lua_setiuservalue(L, rIdx, 1);
  lua_pushvalue(L, envIdx);
  lua_setiuservalue(L, rIdx, 2);
  return 1;
}

// (env, type, bytes) -> reader | nil, message
int ReaderNew(lua_State* L) {
  Env* env = CheckEnv(L, 1);
  const Message& m = CheckMessage(L, *env, 2);
  luaL_checktype(L, 3, LUA_TSTRING);
  return NewReader(L, 1, *env, m, 3);
}

// What the accessors need after the common checks. The pointers refer to the reader and its
// environment, so they hold while the reader stays on the stack and is not deleted.
struct ReaderAccess {
  Reader* reader;
  Env* env;
  int envIdx;
  const Message* message;
  const Field* field;
  const std::vector<Element>* elements;
};

// (reader, field [, index]): index counts from 0 as in the C module's tradition.
ReaderAccess Access(lua_State* L) {
  // Checks the reader, pushes its environment and finds the field by name. The callers fix the
  // stack height first, so the environment lands behind the arguments and an omitted index reads
  // as nil.
  Reader* r = CheckReader(L, 1);
  lua_getiuservalue(L, 1, 2);
  int envIdx = lua_gettop(L);
  Env* env = static_cast<Env*>(lua_touserdata(L, envIdx));
  const Message& m = *env->schema->messages[r->message];
  const char* name = luaL_checkstring(L, 2);
  const Field* f = m.FindByName(name);
  if (!f) luaL_error(L, "protobuf: %s has no field %s", m.name.c_str(), name);
  return {r, env, envIdx, &m, f, &r->fields[f - m.fields.data()]};
}

// Pushes element `index` (argument 3, from 0) of the accessed field, or its
// default when a singular field is absent, or nil.
int ReaderValue(lua_State* L, const ReaderAccess& a, bool enumNumber) {
  lua_Integer index = luaL_optinteger(L, 3, 0);
  int store = PushStore(L, a.envIdx);
  Codec codec(L, *a.env, store, a.envIdx, a.reader->data);
  std::string error;
  try {
    // An index outside the list is not an error. For a list or a sub-message it gives nil, so a
    // script can loop until nil; for a singular scalar it gives the default.
    if (index < 0 || index >= static_cast<lua_Integer>(a.elements->size())) {
      if (a.field->repeated || a.field->kind == Kind::Message) {
        lua_pushnil(L);
      } else {
        codec.PushDefault(*a.message, *a.field);
        // The default comes as a name, and the integer accessor needs the number, so it is looked
        // up in the enum's table by name.
        if (enumNumber && a.field->kind == Kind::Enum) {
          lua_rawgeti(L, store, codec.EnumOf(*a.message, *a.field).byNameSlot);
          lua_insert(L, -2);
          lua_rawget(L, -2);
          lua_remove(L, -2);
        }
      }
      return 1;
    }
    const Element& el = (*a.elements)[index];
    const uint8_t* p = a.reader->data + el.begin;
    const uint8_t* end = a.reader->data + el.end;
    if (a.field->kind == Kind::Message) {
      // Decoded whole, as decode would: used by _rmessage_value.
      const Message& sub = codec.SubMessage(*a.message, *a.field);
      // The range starts at the length prefix. Reading it moves p to the body and gives its end.
      const uint8_t* stop = codec.Length(*a.message, p, end);
      codec.NewMessageTable(sub);
      codec.DecodeInto(sub, lua_gettop(L), p, stop, 1);
    } else {
      codec.PushScalar(*a.message, *a.field, p, end, enumNumber);
    }
  } catch (const ProtoError& e) {
    error = e.what();
  }
  if (!error.empty()) return luaL_error(L, "protobuf.reader: %s", error.c_str());
  return 1;
}

bool IsIntegerKind(Kind k) {
  // Defined by exclusion, so bool and enum count as integers. The integer accessors of readers and
  // writers both rely on this.
  return k != Kind::Float && k != Kind::Double && k != Kind::String && k != Kind::Bytes && k != Kind::Message &&
         k != Kind::Group;
}

int ReaderInteger(lua_State* L) {
  lua_settop(L, 3);
  ReaderAccess a = Access(L);
  if (!IsIntegerKind(a.field->kind))
    return luaL_error(L, "protobuf: %s.%s is %s, not an integer", a.message->name.c_str(), a.field->name.c_str(),
                      pb::KindName(a.field->kind));
  ReaderValue(L, a, true);
  // Booleans become 1 or 0, so the result is a number for a bool field too. A nil for an index
  // past the end of a list passes through unchanged.
  if (lua_isboolean(L, -1)) lua_pushinteger(L, lua_toboolean(L, -1) ? 1 : 0);
  return 1;
}

int ReaderReal(lua_State* L) {
  lua_settop(L, 3);
  ReaderAccess a = Access(L);
  if (a.field->kind == Kind::String || a.field->kind == Kind::Bytes || a.field->kind == Kind::Message ||
      a.field->kind == Kind::Enum || a.field->kind == Kind::Bool)
    return luaL_error(L, "protobuf: %s.%s is %s, not a number", a.message->name.c_str(), a.field->name.c_str(),
                      pb::KindName(a.field->kind));
  ReaderValue(L, a, true);
  // Integer fields are allowed here and are turned into Lua floats, so 3 comes back as 3.0.
  if (lua_isinteger(L, -1)) lua_pushnumber(L, static_cast<lua_Number>(lua_tointeger(L, -1)));
  return 1;
}

int ReaderString(lua_State* L) {
  lua_settop(L, 3);
  ReaderAccess a = Access(L);
  // Enums are accepted because they read as names. A value the enum does not declare still comes
  // back as a number.
  if (a.field->kind != Kind::String && a.field->kind != Kind::Bytes && a.field->kind != Kind::Enum)
    return luaL_error(L, "protobuf: %s.%s is %s, not a string", a.message->name.c_str(), a.field->name.c_str(),
                      pb::KindName(a.field->kind));
  return ReaderValue(L, a, false);
}

int ReaderAny(lua_State* L) {
  lua_settop(L, 3);
  ReaderAccess a = Access(L);
  return ReaderValue(L, a, false);
}

// (reader, field [, index]) -> reader of the embedded message, or nil when absent
int ReaderMessage(lua_State* L) {
  lua_settop(L, 3);
  ReaderAccess a = Access(L);
  if (a.field->kind != Kind::Message)
    return luaL_error(L, "protobuf: %s.%s is not a message", a.message->name.c_str(), a.field->name.c_str());
  lua_Integer index = luaL_optinteger(L, 3, 0);
  // Gives nil for an absent sub-message, without an error text, so it can be told apart from
  // damaged data.
  if (index < 0 || index >= static_cast<lua_Integer>(a.elements->size())) {
    lua_pushnil(L);
    return 1;
  }
  if (a.field->message < 0)
    return luaL_error(L, "protobuf: %s.%s: type %s is not registered", a.message->name.c_str(), a.field->name.c_str(),
                      a.field->typeName.c_str());
  const Message& sub = *a.env->schema->messages[a.field->message];
  const Element& el = (*a.elements)[index];
  const uint8_t* p = a.reader->data + el.begin;
  std::string error;
  const uint8_t* body = nullptr;
  try {
    body = Codec(L, *a.env, 0, a.envIdx, a.reader->data).Length(*a.message, p, a.reader->data + el.end);
  } catch (const ProtoError& e) {
    error = e.what();
  }
  if (!error.empty()) return luaL_error(L, "protobuf.reader: %s", error.c_str());
  // The body is copied into a string of its own, which the new reader then anchors. The child does
  // not depend on the parent's data, and the offsets in its error messages count from the start of
  // the sub-message.
  lua_pushlstring(L, reinterpret_cast<const char*>(p), body - p);
  return NewReader(L, a.envIdx, *a.env, sub, lua_gettop(L));
}

int ReaderSize(lua_State* L) {
  lua_settop(L, 2);
  ReaderAccess a = Access(L);
  // For a singular field this is 0 or 1, which lets a script ask whether the field was present.
  lua_pushinteger(L, static_cast<lua_Integer>(a.elements->size()));
  return 1;
}

int ReaderDelete(lua_State* L) {
  // Uses luaL_checkudata and not CheckReader, so deleting a reader twice does no harm. Swapping
  // with an empty vector frees the memory at once, and clearing uservalue 1 lets the bytes be
  // collected before the reader itself.
  auto* r = static_cast<Reader*>(luaL_checkudata(L, 1, kReaderMeta));
  r->message = -1;
  r->data = nullptr;
  std::vector<std::vector<Element>>().swap(r->fields);
  lua_pushnil(L);
  lua_setiuservalue(L, 1, 1);
  return 0;
}

// ---------------------------------------------------------------- writers
// A writer collects field values one call at a time and serialises them in
// field-number order. Uservalues: 1 the environment, 2 a table of children.

struct Writer {
  int message = -1;
  struct Slot {
    std::string bytes;           // encoded elements, back to back (no tags)
    // The start of an element is the end of the one before it, or 0. Strings "ab" and "c" are
    // stored as 02 61 62 01 63 with the ends 3 and 5.
    std::vector<uint32_t> ends;  // end offset of each element
    std::vector<int> children;   // message fields: indices into the children table
  };
  std::vector<Slot> slots;  // by field index
  // Key for the next child in the children table. It only grows, so the number of a replaced child
  // is not given out again.
  int nextChild = 1;
};

Writer* CheckWriter(lua_State* L, int idx) {
  auto* w = static_cast<Writer*>(luaL_checkudata(L, idx, kWriterMeta));
  if (w->message < 0) luaL_error(L, "protobuf: writer used after delete");
  return w;
}

int WriterGc(lua_State* L) {
  static_cast<Writer*>(lua_touserdata(L, 1))->~Writer();
  return 0;
}

void PushNewWriter(lua_State* L, int envIdx, int message, size_t fields) {
  auto* w = new (lua_newuserdatauv(L, sizeof(Writer), 2)) Writer();
  luaL_setmetatable(L, kWriterMeta);
  w->message = message;
  // One slot per field of the message type, so a field's position in the schema is also its
  // position here.
  w->slots.resize(fields);
  lua_pushvalue(L, envIdx);
  lua_setiuservalue(L, -2, 1);
  lua_newtable(L);
  lua_setiuservalue(L, -2, 2);
}

int WriterNew(lua_State* L) {
  Env* env = CheckEnv(L, 1);
  const Message& m = CheckMessage(L, *env, 2);
  PushNewWriter(L, 1, env->schema->MessageIndex(m.name), m.fields.size());
  return 1;
}

// Which family of fields a put function accepts. The check is made on the declared kind, before
// the value itself is looked at.
enum class Accepts { Integer, Real, String };

int WriterPut(lua_State* L, Accepts accepts) {
  lua_settop(L, 3);
  Writer* w = CheckWriter(L, 1);
  lua_getiuservalue(L, 1, 1);
  int envIdx = lua_gettop(L);
  Env* env = static_cast<Env*>(lua_touserdata(L, envIdx));
  const Message& m = *env->schema->messages[w->message];
  const char* name = luaL_checkstring(L, 2);
  const Field* f = m.FindByName(name);
  if (!f) return luaL_error(L, "protobuf: %s has no field %s", m.name.c_str(), name);
  if (lua_isnil(L, 3)) return luaL_error(L, "protobuf: %s.%s: value expected", m.name.c_str(), name);
  bool fits = false;
  switch (accepts) {
    case Accepts::Integer:
      fits = IsIntegerKind(f->kind);
      break;
    case Accepts::Real:
      fits = f->kind == Kind::Float || f->kind == Kind::Double;
      break;
    case Accepts::String:
      fits = f->kind == Kind::String || f->kind == Kind::Bytes || f->kind == Kind::Enum;
      break;
  }
  if (!fits)
    return luaL_error(L, "protobuf: %s.%s is %s and cannot take this value", m.name.c_str(), f->name.c_str(),
                      pb::KindName(f->kind));
  // Pushed after the environment, so argument 3 keeps its place and can be encoded directly from
  // there.
  int store = PushStore(L, envIdx);
  // The value is first encoded into a buffer of its own. If it does not fit the field, the slot
  // has not been touched and the writer keeps its earlier contents.
  Buffer one;
  std::string error;
  try {
    Codec(L, *env, store, envIdx).EncodeElement(m, *f, 3, one, 0);
  } catch (const ProtoError& e) {
    error = e.what();
  }
  if (!error.empty()) return luaL_error(L, "protobuf.writer: %s", error.c_str());
  Writer::Slot& slot = w->slots[f - m.fields.data()];
  // A singular field holds one value, so a new one replaces the old. A repeated field gains an
  // element with each call.
  if (!f->repeated) {
    slot.bytes.clear();
    slot.ends.clear();
  }
  slot.bytes.append(one.data(), one.size());
  slot.ends.push_back(static_cast<uint32_t>(slot.bytes.size()));
  return 0;
}

int WriterInteger(lua_State* L) { return WriterPut(L, Accepts::Integer); }
int WriterReal(lua_State* L) { return WriterPut(L, Accepts::Real); }
int WriterString(lua_State* L) { return WriterPut(L, Accepts::String); }

// (writer, field) -> writer of a new embedded message in that field
int WriterMessage(lua_State* L) {
  lua_settop(L, 2);
  Writer* w = CheckWriter(L, 1);
  lua_getiuservalue(L, 1, 1);
  int envIdx = lua_gettop(L);
  Env* env = static_cast<Env*>(lua_touserdata(L, envIdx));
  const Message& m = *env->schema->messages[w->message];
  const char* name = luaL_checkstring(L, 2);
  const Field* f = m.FindByName(name);
  if (!f) return luaL_error(L, "protobuf: %s has no field %s", m.name.c_str(), name);
  if (f->kind != Kind::Message) return luaL_error(L, "protobuf: %s.%s is not a message", m.name.c_str(), name);
  if (f->message < 0)
    return luaL_error(L, "protobuf: %s.%s: type %s is not registered", m.name.c_str(), name, f->typeName.c_str());
  const Message& sub = *env->schema->messages[f->message];
  Writer::Slot& slot = w->slots[f - m.fields.data()];
  lua_getiuservalue(L, 1, 2);
  int children = lua_gettop(L);
  // A second call for a singular field starts over with an empty message. The former child is
  // removed from the table, so it no longer takes part in the output even if a script still holds
  // it.
  if (!f->repeated) {
    for (int c : slot.children) {
      lua_pushnil(L);
      lua_rawseti(L, children, c);
    }
    slot.children.clear();
  }
  PushNewWriter(L, envIdx, f->message, sub.fields.size());
  // One reference goes into the children table and the other is returned. The script fills in the
  // same writer that the parent serialises later, so values put after this call are included.
  lua_pushvalue(L, -1);
  int child = w->nextChild++;
  lua_rawseti(L, children, child);
  slot.children.push_back(child);
  return 1;
}

// Appends the message collected by the writer at absolute index wIdx, calling itself for the
// children. The writer is not changed, so the output can be taken again after more values were
// added.
void Serialize(lua_State* L, int wIdx, Buffer& out, int depth) {
  Writer* w = static_cast<Writer*>(lua_touserdata(L, wIdx));
  lua_getiuservalue(L, wIdx, 1);
  Env* env = static_cast<Env*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  const Message& m = *env->schema->messages[w->message];
  if (depth > kMaxDepth) throw ProtoError(m.name + ": writers nested deeper than " + std::to_string(kMaxDepth));
  luaL_checkstack(L, 4, "protobuf.writer");
  lua_getiuservalue(L, wIdx, 2);
  int children = lua_gettop(L);
  for (size_t i = 0; i < m.fields.size(); ++i) {
    const Field& f = m.fields[i];
    const Writer::Slot& slot = w->slots[i];
    for (int c : slot.children) {
      lua_rawgeti(L, children, c);
      out.Tag(f.number, pb::kLen);
      // The child's size is unknown until it is written, so its length is filled in by Close
      // afterwards.
      size_t mark = out.Open();
      Serialize(L, lua_gettop(L), out, depth + 1);
      out.Close(mark);
      lua_pop(L, 1);
    }
    if (slot.ends.empty()) continue;
    // The stored elements carry no tags, so a packed field is one tag, the total size and the
    // bytes as they are.
    if (f.packed) {
      out.Tag(f.number, pb::kLen);
      out.Varint(slot.bytes.size());
      out.Bytes(slot.bytes.data(), slot.bytes.size());
      continue;
    }
    uint32_t begin = 0;
    // Unpacked elements each get their own tag, with the boundaries taken from ends.
    for (uint32_t end : slot.ends) {
      out.Tag(f.number, f.wire);
      out.Bytes(slot.bytes.data() + begin, end - begin);
      begin = end;
    }
  }
  lua_pop(L, 1);
}

int WriterBuffer(lua_State* L) {
  CheckWriter(L, 1);
  lua_settop(L, 1);
  Buffer out;
  std::string error;
  try {
    Serialize(L, 1, out, 0);
  } catch (const ProtoError& e) {
    error = e.what();
  }
  if (!error.empty()) return luaL_error(L, "protobuf.writer: %s", error.c_str());
  lua_pushlstring(L, out.data(), out.size());
  return 1;
}

int WriterDelete(lua_State* L) {
  auto* w = static_cast<Writer*>(luaL_checkudata(L, 1, kWriterMeta));
  w->message = -1;
  // Frees the collected values at once and, with uservalue 2 cleared, drops the parent's
  // references to its children. The environment stays attached until the writer is collected.
  std::vector<Writer::Slot>().swap(w->slots);
  lua_pushnil(L);
  lua_setiuservalue(L, 1, 2);
  return 0;
}

// ---------------------------------------------------------------- patterns
// A pattern names some fields of one message: pack writes them from
// arguments, unpack returns them as results. Uservalue 1: the environment.

struct Pattern {
  // Set as one of the last steps of PatternNew, so a pattern whose text was rejected stays at -1.
  int message = -1;
  std::vector<int> fields;  // field indices, in pattern order
  std::vector<int> slotOf;  // field index -> first pattern position naming it, or -1
};

Pattern* CheckPattern(lua_State* L, int idx) {
  auto* p = static_cast<Pattern*>(luaL_checkudata(L, idx, kPatternMeta));
  if (p->message < 0) luaL_error(L, "protobuf: pattern used after delete");
  return p;
}

int PatternGc(lua_State* L) {
  static_cast<Pattern*>(lua_touserdata(L, 1))->~Pattern();
  return 0;
}

// (env, type, "field field ...") -> pattern
int PatternNew(lua_State* L) {
  Env* env = CheckEnv(L, 1);
  const Message& m = CheckMessage(L, *env, 2);
  std::string_view format = luaL_checkstring(L, 3);
  auto* p = new (lua_newuserdatauv(L, sizeof(Pattern), 1)) Pattern();
  luaL_setmetatable(L, kPatternMeta);
  p->slotOf.assign(m.fields.size(), -1);
  size_t i = 0;
  // Splits the text at blanks, commas and tabs; several in a row count as one separator, so "id,
  // name" names two fields.
  while (i < format.size()) {
    if (format[i] == ' ' || format[i] == ',' || format[i] == '\t') {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < format.size() && format[j] != ' ' && format[j] != ',' && format[j] != '\t') ++j;
    std::string name(format.substr(i, j - i));
    const Field* f = m.FindByName(name);
    if (!f) return luaL_error(L, "protobuf.pattern: %s has no field %s", m.name.c_str(), name.c_str());
    int index = static_cast<int>(f - m.fields.data());
    // The first position wins. For "a b a" fields holds a, b, a, while slotOf gives 0 for a and 1
    // for b; PatternUnpack copies the first result into the third.
    if (p->slotOf[index] < 0) p->slotOf[index] = static_cast<int>(p->fields.size());
    p->fields.push_back(index);
    i = j;
  }
  if (p->fields.empty()) return luaL_error(L, "protobuf.pattern: no fields named");
  p->message = env->schema->MessageIndex(m.name);
  lua_pushvalue(L, 1);
  lua_setiuservalue(L, -2, 1);
  return 1;
}

int PatternSize(lua_State* L) {
  lua_pushinteger(L, static_cast<lua_Integer>(CheckPattern(L, 1)->fields.size()));
  return 1;
}

// (pattern, v1, v2, ...) -> bytes; nil values are left out.
int PatternPack(lua_State* L) {
  Pattern* pat = CheckPattern(L, 1);
  // Taken before the environment and the store are pushed. With fewer values than fields, the
  // missing argument positions would otherwise refer to those two.
  int nargs = lua_gettop(L);
  lua_getiuservalue(L, 1, 1);
  int envIdx = lua_gettop(L);
  Env* env = static_cast<Env*>(lua_touserdata(L, envIdx));
  int store = PushStore(L, envIdx);
  const Message& m = *env->schema->messages[pat->message];
  Buffer out;
  std::string error;
  try {
    Codec codec(L, *env, store, envIdx);
    // Fields are written in the order of the pattern and not by number. The pattern itself is
    // argument 1, so the value for position k is argument k + 2.
    for (size_t k = 0; k < pat->fields.size(); ++k) {
      int arg = static_cast<int>(k) + 2;
      if (arg > nargs || lua_isnil(L, arg)) continue;
      codec.PackField(m, m.fields[pat->fields[k]], arg, out);
    }
  } catch (const ProtoError& e) {
    error = e.what();
  }
  if (!error.empty()) return luaL_error(L, "protobuf.pack: %s", error.c_str());
  lua_pushlstring(L, out.data(), out.size());
  return 1;
}

// (pattern, bytes [, length]) -> v1, v2, ...: only the named fields are
// decoded, the others skipped. Absent fields give their defaults, repeated
// ones a list, sub-messages "" (their bytes).
int PatternUnpack(lua_State* L) {
  Pattern* pat = CheckPattern(L, 1);
  size_t size = 0;
  const auto* data = reinterpret_cast<const uint8_t*>(luaL_checklstring(L, 2, &size));
  if (!lua_isnoneornil(L, 3)) {
    lua_Integer n = luaL_checkinteger(L, 3);
    luaL_argcheck(L, n >= 0 && static_cast<size_t>(n) <= size, 3, "length out of range");
    size = static_cast<size_t>(n);
  }
  // Fixes the layout: pattern 1, bytes 2, environment 3, store 4, and the results from 5 upward.
  // The bytes must stay on the stack because data points into them.
  lua_settop(L, 2);
  lua_getiuservalue(L, 1, 1);
  Env* env = static_cast<Env*>(lua_touserdata(L, -1));
  int store = PushStore(L, 3);
  const Message& m = *env->schema->messages[pat->message];
  int k = static_cast<int>(pat->fields.size());
  // A C function is given only a limited number of stack slots, so room for one result per field
  // is requested, plus some for the values pushed while decoding.
  luaL_checkstack(L, k + 8, "protobuf.unpack: too many fields");
  int base = lua_gettop(L);
  // Nil marks a result as not seen yet, for Unpack as well as for the loop that fills in defaults.
  for (int i = 0; i < k; ++i) lua_pushnil(L);
  std::string error;
  try {
    Codec codec(L, *env, store, 3, data);
    codec.Unpack(m, pat->slotOf, base, data, data + size);
    for (int i = 0; i < k; ++i) {
      const Field& f = m.fields[pat->fields[i]];
      int first = pat->slotOf[pat->fields[i]];
      // A field named more than once was decoded into its first position. That position is smaller
      // than i, so its value or default is already in place when it is copied.
      if (first != i) {
        lua_pushvalue(L, base + 1 + first);
      } else if (lua_isnil(L, base + 1 + i)) {
        codec.PushPatternDefault(m, f);
      } else {
        continue;
      }
      lua_replace(L, base + 1 + i);
    }
  } catch (const ProtoError& e) {
    error = e.what();
  }
  if (!error.empty()) {
    env->lastError = "protobuf.unpack: " + error;
    return luaL_error(L, "%s", env->lastError.c_str());
  }
  // The results are the top k values of the stack, which is how Lua takes them from a C function.
  return k;
}

int PatternDelete(lua_State* L) {
  auto* p = static_cast<Pattern*>(luaL_checkudata(L, 1, kPatternMeta));
  // Only marks the pattern as unusable; its vectors are released when the userdata is collected.
  p->message = -1;
  return 0;
}

void NewMeta(lua_State* L, const char* name, lua_CFunction gc) {
  luaL_newmetatable(L, name);
  lua_pushcfunction(L, gc);
  lua_setfield(L, -2, "__gc");
  // With this field set, getmetatable in a script returns the string and not the table, so scripts
  // cannot reach __gc that way. luaL_checkudata compares the real metatable and is not affected.
  lua_pushliteral(L, "protected");
  lua_setfield(L, -2, "__metatable");
  lua_pop(L, 1);
}

}  // namespace

int OpenProtobufC(lua_State* L) {
  // The metatables are created first, since the functions below attach them by name to the objects
  // they make. Each function is registered through Guarded and not directly.
  NewMeta(L, kEnvMeta, EnvGc);
  NewMeta(L, kReaderMeta, ReaderGc);
  NewMeta(L, kWriterMeta, WriterGc);
  NewMeta(L, kPatternMeta, PatternGc);
  static const luaL_Reg kFunctions[] = {
      {"_env_new", Guarded<EnvNew>},
      {"_env_register", Guarded<EnvRegister>},
      {"_env_register_file", Guarded<EnvRegisterFile>},
      {"_env_enum_id", Guarded<EnvEnumId>},
      {"_env_enum_name", Guarded<EnvEnumName>},
      {"_env_type", Guarded<EnvType>},
      {"_last_error", Guarded<LastError>},
      {"_encode", Guarded<EncodeTable>},
      {"_decode", Guarded<DecodeBytes>},
      {"_default", Guarded<DefaultTable>},
      {"_extract", Guarded<ExtractTable>},
      {"_rmessage_new", Guarded<ReaderNew>},
      {"_rmessage_integer", Guarded<ReaderInteger>},
      {"_rmessage_real", Guarded<ReaderReal>},
      {"_rmessage_string", Guarded<ReaderString>},
      {"_rmessage_value", Guarded<ReaderAny>},
      {"_rmessage_message", Guarded<ReaderMessage>},
      {"_rmessage_size", Guarded<ReaderSize>},
      {"_rmessage_delete", Guarded<ReaderDelete>},
      {"_wmessage_new", Guarded<WriterNew>},
      {"_wmessage_integer", Guarded<WriterInteger>},
      {"_wmessage_real", Guarded<WriterReal>},
      {"_wmessage_string", Guarded<WriterString>},
      {"_wmessage_message", Guarded<WriterMessage>},
      {"_wmessage_buffer", Guarded<WriterBuffer>},
      {"_wmessage_delete", Guarded<WriterDelete>},
      {"_pattern_new", Guarded<PatternNew>},
      {"_pattern_size", Guarded<PatternSize>},
      {"_pattern_pack", Guarded<PatternPack>},
      {"_pattern_unpack", Guarded<PatternUnpack>},
      {"_pattern_delete", Guarded<PatternDelete>},
      {nullptr, nullptr},
  };
  luaL_newlib(L, kFunctions);
  return 1;
}

int OpenProtobufLua(lua_State* L) {
  static const char kSource[] =
#include "ProtobufLuaSource.inc"
      ;
  // The source is compiled into the binary; one is subtracted from its size for the terminating
  // zero. The mode "t" admits source text and no precompiled chunk, and the leading = makes Lua
  // show the name unchanged in error messages.
  if (luaL_loadbufferx(L, kSource, sizeof(kSource) - 1, "=protobuf.lua", "t") != LUA_OK) return lua_error(L);
  lua_pushvalue(L, 1);  // the module name, as require passes it
  // Runs the chunk and keeps one result, which becomes the value of the module.
  lua_call(L, 1, 1);
  return 1;
}

}  // namespace lua::modules::detail
