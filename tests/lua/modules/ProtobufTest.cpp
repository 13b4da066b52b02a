/*
 * Checks the Lua "protobuf" module from the outside: scripts encode, decode, register and inspect
 * messages, and failed assertions come back as text that must be empty. The fixture loads a
 * compiled descriptor set and hands it to Lua as the global DESCRIPTORS, and a common prelude
 * registers it before most scripts. Exact byte strings pin down the wire format. Where that is not
 * enough, the same descriptors are built into a libprotobuf pool, and each side reads what the
 * other wrote. The last tests build small descriptor sets by hand to examine registration itself.
 */
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "tests/lua/modules/ScriptFixture.h"

namespace {

namespace gpb = google::protobuf;

// Opens the set in binary mode so that no byte is altered on the way in. A file that cannot be
// opened gives an empty string rather than an error here.
std::string DescriptorSetBytes() {
  std::ifstream in(RT_TEST_DESCRIPTORS, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Lua helpers every protobuf test chunk starts with.
constexpr const char* kPrelude = R"lua(
  pb = require "protobuf"
  pb.register(DESCRIPTORS)
  function same(a, b, path)
    path = path or "value"
    if type(a) ~= "table" or type(b) ~= "table" then
      if a ~= a and b ~= b then return end  -- NaN
      assert(a == b and math.type(a) == math.type(b),
             path .. ": " .. tostring(a) .. " (" .. tostring(math.type(a)) .. ") vs " .. tostring(b))
      return
    end
    for k, v in pairs(a) do same(v, b[k], path .. "." .. tostring(k)) end
    for k, v in pairs(b) do same(a[k], v, path .. "." .. tostring(k)) end
  end
  function hex(s) return (s:gsub(".", function(c) return string.format("%02x", c:byte()) end)) end
)lua";

// The base class supplies the Lua state L and Run, whose result is empty when the script succeeds.
// L already exists when this constructor runs, because base classes are constructed first.
class ProtobufTest : public rttest::ScriptTest {
 protected:
  ProtobufTest() {
    descriptors_ = DescriptorSetBytes();
    // Pushed with an explicit length, since serialized descriptors may contain zero bytes. The
    // member keeps its own copy for BuildPool and for the file readers installed later.
    lua_pushlstring(L, descriptors_.data(), descriptors_.size());
    lua_setglobal(L, "DESCRIPTORS");
  }
  // Puts the prelude in front, so each such script registers DESCRIPTORS again, which must be
  // harmless. Its helper same walks both tables, so a key missing on either side is noticed, and
  // it tells 1 from 1.0 by math.type while treating two NaNs as equal. It uses pairs, which by
  // itself does not show values that come from a metatable.
  std::string RunPb(const std::string& code) { return Run(std::string(kPrelude) + code); }

  // The same types in libprotobuf's own pool, to check our bytes against.
  void BuildPool() {
    gpb::FileDescriptorSet set;
    ASSERT_TRUE(set.ParseFromString(descriptors_));
    // BuildFile needs the imports of a file to be in the pool already, so the set must list
    // imported files first. A failed ASSERT leaves just this helper, not the test that called it.
    for (const auto& file : set.file()) ASSERT_NE(pool_.BuildFile(file), nullptr) << file.name();
  }
  // Needs BuildPool to have run. The caller owns the message, which must be destroyed before
  // factory_, as the factory holds the type data that the message uses.
  std::unique_ptr<gpb::Message> NewMessage(const char* type) {
    const gpb::Descriptor* d = pool_.FindMessageTypeByName(type);
    EXPECT_NE(d, nullptr) << type;
    return std::unique_ptr<gpb::Message>(factory_.GetPrototype(d)->New());
  }

  std::string descriptors_;
  // Declared before the factory that refers to it, so that the pool is destroyed after it.
  gpb::DescriptorPool pool_;
  gpb::DynamicMessageFactory factory_{&pool_};
};

// Each value travels alone through encode and decode. rawget passes over the defaults that an
// absent field reads as, so even a 0, a false or an empty string has to be written to the bytes
// and stored again by decode.
TEST_F(ProtobufTest, EveryScalarTypeRoundTripsWithItsExtremes) {
  // Lua integers are signed 64-bit, so -1 in an unsigned 64-bit field stands for 2^64-1. float_of
  // rounds 0.1 to single precision first, or the decoded value could not be equal. In the wire
  // table, 0x28 is field 5 as a varint, and int32 -1 is extended to 64 bits, which takes ten
  // bytes. sint32 uses zigzag instead: -1 becomes 1, a single byte after the two-byte tag 88 01 of
  // field 17.
  EXPECT_EQ(RunPb(R"lua(
    local all_bytes = {}
    for i = 0, 255 do all_bytes[#all_bytes + 1] = string.char(i) end
    local float_of = function(x) return (string.unpack("<f", string.pack("<f", x))) end
    local cases = {
      f_int32 = {0, -1, 2147483647, -2147483648},
      f_int64 = {0, -1, math.maxinteger, math.mininteger},
      f_uint32 = {0, 4294967295},
      f_uint64 = {0, 1, math.maxinteger, -1, math.mininteger},  -- 2^64-1 and 2^63 keep their bits
      f_sint32 = {-1, 1, 2147483647, -2147483648},
      f_sint64 = {-1, math.maxinteger, math.mininteger},
      f_fixed32 = {0, 4294967295},
      f_fixed64 = {-1, math.maxinteger},
      f_sfixed32 = {-2147483648, 2147483647},
      f_sfixed64 = {math.mininteger, math.maxinteger},
      f_bool = {true, false},
      f_float = {1.5, -2.25, float_of(0.1), float_of(3.4028234663852886e38), math.huge, -math.huge},
      f_double = {0.1, 5e-324, -1.7976931348623157e308, math.huge, 0 / 0},
      f_string = {"", "h\u{e9}llo\0world"},
      f_bytes = {table.concat(all_bytes)},
      f_enum = {"COLOUR_NONE", "RED", "BLUE"},
    }
    for field, values in pairs(cases) do
      for _, v in ipairs(values) do
        local bytes = pb.encode("rt.test.Scalars", {[field] = v})
        local back = assert(pb.decode("rt.test.Scalars", bytes))
        same(rawget(back, field), v, field)
      end
    end
    -- Integral floats are accepted for integer fields; enums also by number.
    same(pb.decode("rt.test.Scalars", pb.encode("rt.test.Scalars", {f_int64 = 2.0^53})).f_int64, 9007199254740992)
    assert(pb.decode("rt.test.Scalars", pb.encode("rt.test.Scalars", {f_enum = 2})).f_enum == "GREEN")
    assert(pb.decode("rt.test.Scalars", pb.encode("rt.test.Scalars", {f_enum = 77})).f_enum == 77)
    -- Known encodings, byte for byte.
    local wire = {
      {{f_int32 = -1}, "28ffffffffffffffffff01"},
      {{f_uint64 = -1}, "20ffffffffffffffffff01"},
      {{f_sint32 = -1}, "880101"},
      {{f_sint64 = math.mininteger}, "9001ffffffffffffffffff01"},
      {{f_fixed32 = 1}, "3d01000000"},
      {{f_sfixed64 = -2}, "8101feffffffffffffff"},
      {{f_double = 1.0}, "09000000000000f03f"},
      {{f_float = -2.0}, "15000000c0"},
      {{f_bool = true}, "4001"},
      {{f_enum = "BLUE"}, "70fdffffffffffffffff01"},
      {{f_string = "hi"}, "4a026869"},
    }
    for _, case in ipairs(wire) do
      local got = hex(pb.encode("rt.test.Scalars", case[1]))
      assert(got == case[2], next(case[1]) .. ": " .. got)
    end
  )lua"),
            "");
}

// Our codec and libprotobuf must read each other's bytes.
TEST_F(ProtobufTest, BytesAgreeWithLibprotobufInBothDirections) {
  // The descriptor pool has to be filled before NewMessage can find a type by name.
  BuildPool();
  // Sets the scalar fields to extreme or signed values, where a wrong width, sign or zigzag step
  // would show. Both results stay in globals so that the C++ code below can fetch them.
  ASSERT_EQ(RunPb(R"lua(
    OURS = pb.encode("rt.test.Scalars", {
      f_double = -0.5, f_float = 0.25, f_int64 = math.mininteger, f_uint64 = -1, f_int32 = -2147483648,
      f_fixed64 = -1, f_fixed32 = 4294967295, f_bool = true, f_string = "text", f_bytes = "\0\255",
      f_uint32 = 4294967295, f_enum = "BLUE", f_sfixed32 = -7, f_sfixed64 = math.maxinteger,
      f_sint32 = -2147483648, f_sint64 = math.mininteger})
    OUTER = pb.encode("rt.test.Outer", {
      one = {id = 1, label = "a"}, many = {{id = 2}, {id = 3, label = "c"}}, packed_ints = {1, -1, 300},
      plain_ints = {5, 6}, packed_sints = {-1, math.mininteger}, packed_doubles = {0.5}, names = {"x", ""},
      colours = {"RED", "BLUE"}, counts = {a = 1, b = -2}, by_id = {[7] = {id = 7, label = "seven"}},
      big_number_field = 9})
  )lua"),
            "");
  lua_getglobal(L, "OURS");
  size_t n = 0;
  // The pointer belongs to the Lua string, so the bytes are parsed before the value is popped. The
  // length comes from n, because the message contains zero bytes.
  const char* ours = lua_tolstring(L, -1, &n);
  auto msg = NewMessage("rt.test.Scalars");
  ASSERT_TRUE(msg->ParseFromArray(ours, static_cast<int>(n)));
  lua_pop(L, 1);
  const gpb::Descriptor* d = msg->GetDescriptor();
  const gpb::Reflection* r = msg->GetReflection();
  auto f = [&](const char* name) { return d->FindFieldByName(name); };
  EXPECT_EQ(r->GetDouble(*msg, f("f_double")), -0.5);
  EXPECT_EQ(r->GetFloat(*msg, f("f_float")), 0.25f);
  EXPECT_EQ(r->GetInt64(*msg, f("f_int64")), std::numeric_limits<int64_t>::min());
  // The script wrote -1, which must arrive as the largest unsigned value: the 64 bits are kept and
  // only the reading differs.
  EXPECT_EQ(r->GetUInt64(*msg, f("f_uint64")), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(r->GetInt32(*msg, f("f_int32")), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(r->GetUInt64(*msg, f("f_fixed64")), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(r->GetUInt32(*msg, f("f_fixed32")), std::numeric_limits<uint32_t>::max());
  EXPECT_TRUE(r->GetBool(*msg, f("f_bool")));
  EXPECT_EQ(r->GetString(*msg, f("f_string")), "text");
  // The length of 2 is given because a plain literal would end at its leading zero.
  EXPECT_EQ(r->GetString(*msg, f("f_bytes")), std::string("\0\xff", 2));
  EXPECT_EQ(r->GetUInt32(*msg, f("f_uint32")), std::numeric_limits<uint32_t>::max());
  // BLUE has the number -3, so this also covers a negative enum value, which is sent as a ten-byte
  // varint.
  EXPECT_EQ(r->GetEnumValue(*msg, f("f_enum")), -3);
  EXPECT_EQ(r->GetInt32(*msg, f("f_sfixed32")), -7);
  EXPECT_EQ(r->GetInt64(*msg, f("f_sfixed64")), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(r->GetInt32(*msg, f("f_sint32")), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(r->GetInt64(*msg, f("f_sint64")), std::numeric_limits<int64_t>::min());
  // A wrong field number or wire type would not make libprotobuf fail; it would put the data among
  // the unknown fields. A count of zero rules that out.
  EXPECT_EQ(r->GetUnknownFields(*msg).field_count(), 0);

  lua_getglobal(L, "OUTER");
  const char* outer = lua_tolstring(L, -1, &n);
  auto om = NewMessage("rt.test.Outer");
  ASSERT_TRUE(om->ParseFromArray(outer, static_cast<int>(n)));
  lua_pop(L, 1);
  const gpb::Descriptor* od = om->GetDescriptor();
  const gpb::Reflection* orf = om->GetReflection();
  // Reflection indexes start at 0, while the Lua lists start at 1, so index 2 of packed_ints below
  // is the third value, 300.
  EXPECT_EQ(orf->FieldSize(*om, od->FindFieldByName("many")), 2);
  EXPECT_EQ(orf->GetRepeatedInt32(*om, od->FindFieldByName("packed_ints"), 2), 300);
  EXPECT_EQ(orf->GetRepeatedInt64(*om, od->FindFieldByName("packed_sints"), 1), std::numeric_limits<int64_t>::min());
  // Reflection sees a map as a repeated field of key and value entries, so its size is the number
  // of pairs, here a and b.
  EXPECT_EQ(orf->FieldSize(*om, od->FindFieldByName("counts")), 2);
  EXPECT_EQ(orf->GetRepeatedEnumValue(*om, od->FindFieldByName("colours"), 1), -3);
  EXPECT_EQ(orf->GetInt32(*om, od->FindFieldByName("big_number_field")), 9);
  const gpb::Message& one = orf->GetMessage(*om, od->FindFieldByName("one"));
  EXPECT_EQ(one.GetReflection()->GetString(one, one.GetDescriptor()->FindFieldByName("label")), "a");

  // And the other way: libprotobuf writes, the script reads.
  auto theirs = NewMessage("rt.test.Outer");
  const gpb::Reflection* tr = theirs->GetReflection();
  tr->AddInt32(theirs.get(), od->FindFieldByName("packed_ints"), -5);
  // 1 << 30 needs 31 bits and so a five-byte varint, which makes the packed run hold more than
  // short values. The -5 before it takes ten bytes.
  tr->AddInt32(theirs.get(), od->FindFieldByName("packed_ints"), 1 << 30);
  tr->AddInt32(theirs.get(), od->FindFieldByName("plain_ints"), 8);
  tr->AddString(theirs.get(), od->FindFieldByName("names"), "n");
  // Set by number here and expected by the script as the name GREEN.
  tr->SetEnumValue(theirs.get(), od->FindFieldByName("colour"), 2);
  // The new element belongs to theirs, so it is not freed here. Its label is left unset, and the
  // script must read that as an empty string.
  gpb::Message* inner = tr->AddMessage(theirs.get(), od->FindFieldByName("many"));
  inner->GetReflection()->SetInt32(inner, inner->GetDescriptor()->FindFieldByName("id"), -9);
  // A map entry is added as a message of its own, with the fields named key and value that the
  // map's entry type declares.
  gpb::Message* entry = tr->AddMessage(theirs.get(), od->FindFieldByName("counts"));
  entry->GetReflection()->SetString(entry, entry->GetDescriptor()->FindFieldByName("key"), "k");
  entry->GetReflection()->SetInt32(entry, entry->GetDescriptor()->FindFieldByName("value"), 4);
  std::string bytes = theirs->SerializeAsString();
  // Copies the bytes into a Lua string with their full length, as the message may contain zeros.
  lua_pushlstring(L, bytes.data(), bytes.size());
  lua_setglobal(L, "THEIRS");
  // The raw lookup of "one" comes before t.one.id on purpose: reading an absent sub-message
  // creates it and stores it in the table, after which rawget would find it.
  EXPECT_EQ(RunPb(R"lua(
    local t = assert(pb.decode("rt.test.Outer", THEIRS))
    same(t.packed_ints, {-5, 1 << 30})
    same(t.plain_ints, {8})
    same(t.names, {"n"})
    assert(t.colour == "GREEN" and t.many[1].id == -9 and t.many[1].label == "")
    same(t.counts, {k = 4})
    assert(rawget(t, "one") == nil and t.one.id == 0)
  )lua"),
            "");
}

// Follows one structure with lists, maps and nested messages through the codec, then looks at
// absent fields, proto2 rules, merging and enum lookups one at a time.
TEST_F(ProtobufTest, RepeatedNestedMapsAndDefaults) {
  // 0x1a is field 3 with a length, so {1, 2, 3} becomes 1a 03 01 02 03, while the unpacked field 4
  // repeats its tag: 20 01 20 02. A reader appends whatever form arrives, so a packed 1, a single
  // 2 and a packed 3 give {1, 2, 3}. Joining two encodings of "one" must merge them, id from the
  // first and label from the second. An explicit zero in the proto2 field "must" is still written,
  // as 48 00.
  EXPECT_EQ(RunPb(R"lua(
    local value = {
      one = {id = 1, label = "first"},
      many = {{id = 2, label = "b"}, {id = 3, label = "c"}},
      packed_ints = {1, -1, 300}, plain_ints = {7, 8}, packed_sints = {-2, 2}, packed_doubles = {0.5, -1.5},
      names = {"x", "", "z"}, colours = {"RED", "BLUE"},
      counts = {apples = 3, pears = -4}, by_id = {[5] = {id = 5, label = "five"}},
      colour = "GREEN", big_number_field = 536870911,
    }
    local bytes = pb.encode("rt.test.Outer", value)
    same(pb.decode("rt.test.Outer", bytes), value)
    -- Packed fields are one length-delimited run; unpacked ones repeat the tag.
    assert(hex(pb.encode("rt.test.Outer", {packed_ints = {1, 2, 3}})) == "1a03010203")
    assert(hex(pb.encode("rt.test.Outer", {plain_ints = {1, 2}})) == "20012002")
    -- A reader takes both forms whatever the field declares.
    same(pb.decode("rt.test.Outer", "\x18\x01\x18\x02").packed_ints, {1, 2})
    same(pb.decode("rt.test.Outer", "\x22\x02\x05\x06").plain_ints, {5, 6})
    same(pb.decode("rt.test.Outer", "\x1a\x01\x01\x18\x02\x1a\x01\x03").packed_ints, {1, 2, 3})
    -- proto2: unpacked unless declared packed.
    assert(hex(pb.encode("rt.legacy.Defaults", {loose = {1, 2}, tight = {1, 2}, must = 0})) == "380138024202010248" .. "00")
    -- Absent fields: defaults for scalars, empty lists.
    local empty = assert(pb.decode("rt.test.Outer", ""))
    assert(empty.colour == "COLOUR_NONE" and empty.big_number_field == 0 and rawget(empty, "one") == nil)
    assert(type(empty.many) == "table" and #empty.many == 0 and next(empty.counts) == nil)
    assert(rawget(empty, "colour") == nil, "defaults are not copied into the table")
    local s = pb.decode("rt.test.Scalars", "")
    assert(s.f_string == "" and s.f_bool == false and s.f_double == 0.0 and math.type(s.f_int64) == "integer")
    local d = pb.decode("rt.legacy.Defaults", "")
    assert(d.count == 42 and d.name == "nobody" and d.flag == true and d.ratio == 0.5 and d.level == "HIGH")
    assert(d.plain == 0 and d.blob == "a\1\\bA\n" and d.huge == -1 and d.ratio_inf == -math.huge, d.blob)
    -- Decoded tables encode back to the same bytes (defaults are not written).
    same(pb.decode("rt.test.Outer", pb.encode("rt.test.Outer", pb.decode("rt.test.Outer", bytes))), value)
    -- A singular message seen twice is merged.
    local a = pb.encode("rt.test.Outer", {one = {id = 1}})
    local b = pb.encode("rt.test.Outer", {one = {label = "l"}})
    local merged = pb.decode("rt.test.Outer", a .. b).one
    assert(merged.id == 1 and merged.label == "l")
    -- Enums by name and number.
    assert(pb.enum_id("rt.test.Colour", "BLUE") == -3 and pb.enum_id("rt.test.Colour", "PURPLE") == nil)
    assert(pb.enum_id("rt.legacy.Level", 2) == 2 and pb.enum_id("rt.legacy.Level", 3) == nil)
  )lua"),
            "");
}

// Bad input makes decode return false and a message, which lasterror repeats, instead of raising
// an error. The text starts with the message type being read when the problem was met.
TEST_F(ProtobufTest, MalformedBytesGiveAMessageWithTheOffset) {
  // Offsets count from the start of the whole input, also inside nested messages: in 0a 02 08 80
  // the unfinished varint is the byte at 3, though it is the second byte of Inner. A cut varint is
  // reported where it begins. The group cases use fb 01, which is 251, or field 31 with wire type
  // 3; 84 02 is the end of group 32 and so does not match. Wrapping a chain of 101 nodes in one
  // more makes 102 levels, one too many.
  EXPECT_EQ(RunPb(R"lua(
    local function node_chain(n)
      local t = {value = 1}
      for i = 2, n do t = {value = i, next = t} end
      return t
    end
    local cases = {
      {"rt.test.Scalars", "\x28", "rt.test.Scalars: truncated varint at byte offset 1"},
      {"rt.test.Scalars", "\x28\xff", "rt.test.Scalars: truncated varint at byte offset 1"},
      {"rt.test.Scalars", "\x28" .. ("\xff"):rep(10) .. "\x01", "rt.test.Scalars: varint longer than 10 bytes at byte offset 1"},
      {"rt.test.Scalars", "\x4a\x05ab", "rt.test.Scalars: length 5 runs past the end of the data at byte offset 1"},
      {"rt.test.Scalars", "\x4a\x80\x80\x80\x80\x80\x80\x80\x80\x40", "rt.test.Scalars: length 4611686018427387904 runs past the end of the data at byte offset 1"},
      {"rt.test.Scalars", "\x3d\x01\x02", "rt.test.Scalars: truncated fixed32 value at byte offset 1"},
      {"rt.test.Scalars", "\x09\x01", "rt.test.Scalars: truncated fixed64 value at byte offset 1"},
      {"rt.test.Scalars", "\x00", "rt.test.Scalars: invalid field number at byte offset 0"},
      {"rt.test.Scalars", "\x2f", "rt.test.Scalars: invalid wire type 7 at byte offset 1"},
      {"rt.test.Scalars", "\x0c", "rt.test.Scalars: unexpected end-group tag at byte offset 1"},
      {"rt.test.Scalars", "\xfb\x01\x08\x01", "rt.test.Scalars: group of field 31 has no end at byte offset 2"},
      {"rt.test.Scalars", "\xfb\x01\x84\x02", "rt.test.Scalars: mismatched end-group tag at byte offset 2"},
      {"rt.test.Outer", "\x0a\x02\x08\x80", "rt.test.Inner: truncated varint at byte offset 3"},
      {"rt.test.Outer", "\x1a\x02\x01\x80", "rt.test.Outer: truncated varint at byte offset 3"},
      {"rt.test.Outer", "\x52\x02\x08\x80", "rt.test.Outer.ByIdEntry: truncated varint at byte offset 3"},
    }
    for _, case in ipairs(cases) do
      local v, err = pb.decode(case[1], case[2])
      assert(v == false and err == "protobuf.decode: " .. case[3], hex(case[2]) .. ": " .. tostring(err))
      assert(pb.lasterror() == err)
    end
    -- Nesting is bounded: 101 levels (100 nested) decode, deeper is refused.
    local ok_bytes = pb.encode("rt.test.Node", node_chain(101))
    assert(pb.decode("rt.test.Node", ok_bytes).next.next.value == 99)
    local deep_bytes = pb.encode("rt.test.Node", node_chain(101))
    local v, err = pb.decode("rt.test.Node", "\x12" .. string.char(0x80 | (#deep_bytes & 0x7f), #deep_bytes >> 7) .. deep_bytes)
    assert(v == false and err:find("rt.test.Node: messages nested deeper than 100", 1, true), err)
    -- A recursive group bomb is refused too.
    v, err = pb.decode("rt.test.Scalars", ("\xfb\x01"):rep(200))
    assert(v == false and err:find("groups nested deeper than 100", 1, true), err)
  )lua"),
            "");
}

// A reader with an older type must find the fields it knows and step over the rest, whatever their
// wire type, without losing its place in the bytes.
TEST_F(ProtobufTest, UnknownFieldsAreSkipped) {
  // The added group opens with 93 03, which is 403, or field 50 with wire type 3, and closes with
  // 94 03; the field inside it has to be skipped along with it. In the second case 0x0d gives
  // field 1 as a fixed32, while id is a varint. Its four bytes are skipped, id stays absent and
  // the label after them is still read.
  EXPECT_EQ(RunPb(R"lua(
    local newer = pb.encode("rt.test.InnerV2", {
      id = 12, label = "kept", extra_fixed = {1, 2}, extra_double = 2.5,
      extra_message = {id = 3}, extra_float = 1.0, extra_varint = -70000})
    -- Plus a group (field 50) holding a field of its own.
    newer = newer .. "\x93\x03\x08\x01\x94\x03"
    local old = assert(pb.decode("rt.test.Inner", newer))
    same(old, {id = 12, label = "kept"})
    -- A known number with the wrong wire type is skipped like an unknown field.
    same(pb.decode("rt.test.Inner", "\x0d\x01\x02\x03\x04\x12\x01z"), {label = "z"})
  )lua"),
            "");
}

// Values that do not fit are mistakes of the calling script, so encode raises an error, where
// decode returns false for bad bytes.
TEST_F(ProtobufTest, ValuesAFieldCannotHoldAreEncodeErrors) {
  // The range cases sit one past the limit: 2147483648 is 2^31 and 4294967296 is 2^32. Messages
  // name the full path to the field, and for a map they name its entry type, such as
  // CountsEntry.value. The table that contains itself would recurse without end, so the depth
  // limit of 100 is what stops it. A key that is no field is skipped without an error, but an
  // unregistered message type is refused.
  EXPECT_EQ(RunPb(R"lua(
    local loop = {value = 1}
    loop.next = loop
    local cases = {
      {"rt.test.Scalars", {f_int32 = "x"}, "rt.test.Scalars.f_int32: int32 expected, got string"},
      {"rt.test.Scalars", {f_int32 = 2147483648}, "rt.test.Scalars.f_int32: 2147483648 out of range for int32"},
      {"rt.test.Scalars", {f_sint32 = -2147483649}, "rt.test.Scalars.f_sint32: -2147483649 out of range for sint32"},
      {"rt.test.Scalars", {f_uint32 = -1}, "rt.test.Scalars.f_uint32: -1 out of range for uint32"},
      {"rt.test.Scalars", {f_fixed32 = 4294967296}, "rt.test.Scalars.f_fixed32: 4294967296 out of range for fixed32"},
      {"rt.test.Scalars", {f_int64 = 1.5}, "rt.test.Scalars.f_int64: number has no integer representation"},
      {"rt.test.Scalars", {f_double = "x"}, "rt.test.Scalars.f_double: number expected, got string"},
      {"rt.test.Scalars", {f_enum = "PURPLE"}, "rt.test.Scalars.f_enum: no value PURPLE in enum rt.test.Colour"},
      {"rt.test.Scalars", {f_enum = true}, "rt.test.Scalars.f_enum: enum name or number expected, got boolean"},
      {"rt.test.Scalars", {f_string = {}}, "rt.test.Scalars.f_string: string expected, got table"},
      {"rt.test.Outer", {one = 5}, "rt.test.Outer.one: table expected, got number"},
      {"rt.test.Outer", {many = {1}}, "rt.test.Outer.many: table expected, got number"},
      {"rt.test.Outer", {packed_ints = 3}, "rt.test.Outer.packed_ints: table expected, got number"},
      {"rt.test.Outer", {counts = {x = "y"}}, "rt.test.Outer.CountsEntry.value: int32 expected, got string"},
      {"rt.test.Node", loop, "rt.test.Node: messages nested deeper than 100 (a table that contains itself?)"},
    }
    for _, case in ipairs(cases) do
      local ok, err = pcall(pb.encode, case[1], case[2])
      assert(not ok and err == "protobuf.encode: " .. case[3], tostring(err))
    end
    local ok, err = pcall(pb.encode, "rt.test.Missing", {})
    assert(not ok and err:find("message type rt.test.Missing is not registered", 1, true), err)
    -- Names that are not fields are ignored.
    assert(pb.encode("rt.test.Inner", {id = 1, nickname = "x"}) == "\x08\x01")
  )lua"),
            "");
}

// Covers the two lower-level ways into a message: patterns, which name a type and then fields
// matched by position, and writers and readers, which handle one field per call.
TEST_F(ProtobufTest, PatternsReadersAndWriters) {
  // A nil argument to pack leaves its field out, so just the label is written. The writer puts
  // fields in number order, not call order: packed_ints is set first, yet the output starts with
  // 0x0a, field 1. A refused call leaves the writer as it was, which is why packed_ints still
  // reads {1, -1} after the 2^40 attempt. Reader indexes start at 0, so names at 1 is "b" and at 2
  // is nil. After delete, a reader raises an error instead of answering.
  EXPECT_EQ(RunPb(R"lua(
    local bytes = pb.pack("rt.test.Outer colour packed_ints one", "BLUE", {4, 5}, {id = 9})
    local t = pb.decode("rt.test.Outer", bytes)
    assert(t.colour == "BLUE" and t.one.id == 9)
    same(t.packed_ints, {4, 5})
    local colour, ints, one, absent = pb.unpack("rt.test.Outer colour packed_ints one big_number_field", bytes)
    assert(colour == -3 and pb.decode("rt.test.Inner", one).id == 9 and absent == 0)
    same(ints, {4, 5})
    assert(pb.pack("rt.test.Inner id label", nil, "x") == "\x12\x01x")
    local ok, err = pcall(pb.unpack, "rt.test.Inner id", "\x08")
    assert(not ok and err:find("truncated varint at byte offset 1", 1, true), err)
    ok, err = pcall(pb.pack, "rt.test.Inner idd", 1)
    assert(not ok and err:find("rt.test.Inner has no field idd", 1, true), err)

    local c = pb.c
    local w = pb.writer("rt.test.Outer")
    c._wmessage_integer(w, "packed_ints", 1)
    c._wmessage_integer(w, "packed_ints", -1)
    c._wmessage_string(w, "colour", "RED")
    c._wmessage_string(w, "names", "a")
    c._wmessage_string(w, "names", "b")
    local child = c._wmessage_message(w, "many")
    c._wmessage_integer(child, "id", 5)
    c._wmessage_string(child, "label", "five")
    c._wmessage_integer(c._wmessage_message(w, "many"), "id", 6)
    c._wmessage_integer(c._wmessage_message(w, "one"), "id", 1)
    c._wmessage_integer(c._wmessage_message(w, "one"), "id", 2)  -- a singular field is replaced
    local ok2, err2 = pcall(c._wmessage_real, w, "colour", 1.0)
    assert(not ok2 and err2:find("rt.test.Outer.colour is enum and cannot take this value", 1, true), err2)
    ok2, err2 = pcall(c._wmessage_integer, w, "packed_ints", 2^40)
    assert(not ok2 and err2:find("out of range for int32", 1, true), err2)
    local out = c._wmessage_buffer(w)
    local back = pb.decode("rt.test.Outer", out)
    same(back.packed_ints, {1, -1})
    same(back.names, {"a", "b"})
    assert(back.colour == "RED" and #back.many == 2 and back.many[1].label == "five" and back.many[2].id == 6)
    assert(back.one.id == 2)
    assert(out:sub(1, 1) == "\x0a", "fields in number order")

    local r = assert(pb.reader("rt.test.Outer", out))
    assert(c._rmessage_size(r, "packed_ints") == 2 and c._rmessage_integer(r, "packed_ints", 1) == -1)
    assert(c._rmessage_size(r, "many") == 2 and c._rmessage_size(r, "plain_ints") == 0)
    assert(c._rmessage_string(r, "colour") == "RED" and c._rmessage_integer(r, "colour") == 1)
    assert(c._rmessage_string(r, "names", 1) == "b" and c._rmessage_string(r, "names", 2) == nil)
    assert(c._rmessage_integer(r, "big_number_field") == 0)
    local sub = c._rmessage_message(r, "many", 0)
    assert(c._rmessage_string(sub, "label") == "five" and c._rmessage_integer(sub, "id") == 5)
    assert(c._rmessage_message(r, "many", 5) == nil)
    assert(c._rmessage_value(r, "one").id == 2)
    local s = pb.reader("rt.test.Scalars", pb.encode("rt.test.Scalars", {f_float = 0.5, f_bool = true}))
    assert(c._rmessage_real(s, "f_float") == 0.5 and c._rmessage_integer(s, "f_bool") == 1)
    assert(c._rmessage_string(s, "f_string") == "" and c._rmessage_real(s, "f_double") == 0.0)
    local none, rerr = pb.reader("rt.test.Outer", "\x1a\x05")
    assert(none == nil and rerr:find("length 5 runs past the end", 1, true), rerr)
    c._rmessage_delete(r)
    local ok3, err3 = pcall(c._rmessage_size, r, "many")
    assert(not ok3 and err3:find("reader used after delete", 1, true), err3)
  )lua"),
            "");
}

// Lets scripts follow a path such as m.profile.best.id without testing each step for nil, and
// checks what these reads leave behind in the message.
TEST_F(ProtobufTest, AbsentSubMessagesReadAsTheirDefaults) {
  // Reading m.profile creates the sub-message and stores it in m, so later writes to it are
  // encoded. Sub-messages are made on demand, which is why Node, a type that contains itself, does
  // not expand without end. default gives a table that reads defaults and keeps the values passed
  // in. extract copies scalar defaults into the tables that exist but does not create absent
  // sub-messages: next stays nil in the extracted node.
  EXPECT_EQ(RunPb(R"lua(
    local m = assert(pb.decode("rt.test.Player", pb.encode("rt.test.Player", {id = 3})))
    assert(m.profile.nick_name == "" and #m.profile.tags == 0 and m.profile.best.id == 0 and m.profile.best.label == "")
    -- What was read is kept in the message, so writes through it stay.
    assert(rawget(m, "profile") == m.profile)
    m.profile.nick_name = "ann"
    table.insert(m.profile.tags, 7)
    local back = pb.decode("rt.test.Player", pb.encode("rt.test.Player", m))
    assert(back.id == 3 and back.profile.nick_name == "ann" and back.profile.tags[1] == 7)
    -- Each message gets its own: a write to one leaves the others as they were.
    local other = pb.decode("rt.test.Player", "")
    assert(other.profile.nick_name == "" and #other.profile.tags == 0)
    -- A type that contains itself reads as deep as asked.
    assert(pb.decode("rt.test.Node", "").next.next.next.value == 0)
    -- Lists inside a sub-message that came without them.
    local p = pb.decode("rt.test.Player", pb.encode("rt.test.Player", {profile = {nick_name = "x"}}))
    assert(p.profile.nick_name == "x" and #p.profile.tags == 0 and p.profile.best.label == "")
    -- default: a table reading a type's defaults, keeping what it holds.
    local d = pb.default("rt.test.Player")
    assert(d.id == 0 and d.profile.nick_name == "")
    local kept = pb.default("rt.test.Inner", {id = 4})
    assert(kept.id == 4 and kept.label == "")
    -- extract: defaults become values of the tables, down through what is there.
    local x = pb.extract(pb.decode("rt.test.Outer", pb.encode("rt.test.Outer", {one = {id = 1}, many = {{label = "m"}},
                                                                                by_id = {[2] = {label = "v"}}})))
    assert(rawget(x, "colour") == "COLOUR_NONE" and rawget(x, "big_number_field") == 0)
    assert(rawget(x.one, "label") == "" and rawget(x.many[1], "id") == 0 and rawget(x.by_id[2], "id") == 0)
    local node = pb.extract(pb.decode("rt.test.Node", ""))
    assert(rawget(node, "value") == 0 and rawget(node, "next") == nil)
    assert(pb.extract({plain = 1}).plain == 1)
  )lua"),
            "");
}

// Covers the optional arguments: a function that receives the encoded bytes, and a length that
// limits how much of a string is decoded.
TEST_F(ProtobufTest, EncodeWithAFunctionAndDecodeOfAPrefix) {
  // The function gets the bytes, their length and the extra argument, and what it returns becomes
  // the result of encode. The message is 08 01 12 02 61 62, six bytes, so decoding with a length
  // of 6 ignores the ff ff behind it. A length of 7 takes in one ff, a varint with no end, and
  // returns false. A length greater than the string itself is a caller's mistake and raises an
  // error.
  EXPECT_EQ(RunPb(R"lua(
    local bytes, n, extra = pb.encode("rt.test.Inner", {id = 1, label = "ab"}, function(b, len, e) return b, len, e end, "x")
    assert(bytes == "\x08\x01\x12\x02ab" and n == #bytes and extra == "x")
    assert(pb.encode("rt.test.Inner", {id = 2}, function(b) return #b end) == 2)
    local v = assert(pb.decode("rt.test.Inner", bytes .. "\xff\xff", #bytes))
    assert(v.id == 1 and v.label == "ab")
    local ok, err = pb.decode("rt.test.Inner", bytes .. "\xff", #bytes + 1)
    assert(ok == false and err:find("truncated varint", 1, true), err)
    local ok2, err2 = pcall(pb.decode, "rt.test.Inner", bytes, #bytes + 1)
    assert(not ok2 and err2:find("length out of range", 1, true), err2)
  )lua"),
            "");
}

// pack and unpack use plainer values than decode does: unpack gives an enum as its number and a
// sub-message as its encoded bytes.
TEST_F(ProtobufTest, PatternKindsAsTheWellKnownBinding) {
  // unpack returns one value per name in the pattern, whatever order the bytes have. An absent
  // enum gives the number of its default, so level reads 2 where decode reads "HIGH". A field
  // named twice yields the same table both times. Loose and packed values join in order: 18 05
  // followed by 1a 02 06 07 gives {5, 6, 7}, so the third is 7. The extra parentheses around an
  // unpack call keep just its first result.
  EXPECT_EQ(RunPb(R"lua(
    local fields = "rt.test.Scalars f_int32 f_enum f_bool f_string f_double f_uint64 f_sint64 f_float f_bytes"
    local bytes = pb.pack(fields, -5, "GREEN", true, "s", 0.25, -1, -7, 1.5, "\0\1")
    local t = pb.decode("rt.test.Scalars", bytes)
    assert(t.f_int32 == -5 and t.f_enum == "GREEN" and t.f_bool == true and t.f_uint64 == -1 and t.f_bytes == "\0\1")
    local values = table.pack(pb.unpack(fields, bytes))
    same(values, table.pack(-5, 2, true, "s", 0.25, -1, -7, 1.5, "\0\1"))
    assert(math.type(values[2]) == "integer", "an enum unpacks as its number")
    assert(pb.pack("rt.test.Scalars f_enum", 2) == pb.pack("rt.test.Scalars f_enum", "GREEN"))
    -- Absent fields: their defaults; enums as numbers.
    same(table.pack(pb.unpack(fields, "")), table.pack(0, 0, false, "", 0.0, 0, 0, 0.0, ""))
    local lv = pb.unpack("rt.legacy.Defaults level", "")
    assert(lv == 2)
    -- Sub-messages go in and come out as their bytes; lists of them as lists.
    local inner = pb.encode("rt.test.Inner", {id = 1})
    local packed = pb.pack("rt.test.Outer one many", inner, {inner, pb.encode("rt.test.Inner", {label = "b"})})
    local o = pb.decode("rt.test.Outer", packed)
    assert(o.one.id == 1 and #o.many == 2 and o.many[2].label == "b")
    local one, many = pb.unpack("rt.test.Outer one many", packed)
    assert(one == inner and #many == 2 and many[1] == inner and pb.decode("rt.test.Inner", many[2]).label == "b")
    one, many = pb.unpack("rt.test.Outer one many", "")
    assert(one == "" and type(many) == "table" and #many == 0)
    -- A sub-message given twice is merged, as decode merges it.
    local twice = pb.pack("rt.test.Outer one", inner) .. pb.pack("rt.test.Outer one", pb.encode("rt.test.Inner", {label = "l"}))
    local merged = pb.decode("rt.test.Inner", (pb.unpack("rt.test.Outer one", twice)))
    assert(merged.id == 1 and merged.label == "l")
    -- Lists packed or not, maps, a field named twice, the other fields skipped.
    local full = pb.encode("rt.test.Outer", {packed_ints = {1, 2}, plain_ints = {3}, counts = {a = 1}, colour = "RED",
                                             names = {"x"}, many = {{id = 9}}})
    local ints, plain, counts, colour, again = pb.unpack("rt.test.Outer packed_ints plain_ints counts colour packed_ints", full)
    same(ints, {1, 2})
    same(plain, {3})
    same(counts, {a = 1})
    assert(colour == 1 and again == ints)
    assert(pb.unpack("rt.test.Outer packed_ints", "\x18\x05\x1a\x02\x06\x07")[3] == 7)
    local prefix = pb.pack("rt.test.Inner id", 3)
    assert(pb.unpack("rt.test.Inner id", prefix .. "\xff", #prefix) == 3)
  )lua"),
            "");
}

// The descriptor types describe other types, so the module must know them from the start;
// otherwise a script could not build a descriptor set by itself.
TEST_F(ProtobufTest, DescriptorTypesAreKnownWithoutRegistering) {
  // Calls Run instead of RunPb, so the prelude has not registered anything when the first checks
  // are made. The LPeg grammar turns the text into tables shaped like a DescriptorProto: "string"
  // becomes TYPE_STRING, and a field without "repeated" gets LABEL_OPTIONAL. Those tables are
  // encoded, registered and then used. In the resulting bytes, 12 02 04 05 shows counts as one
  // packed run, which proto3 does by default.
  EXPECT_EQ(Run(R"lua(
    local pb = require "protobuf"
    assert(pb.check("google.protobuf.FileDescriptorSet") and pb.check("google.protobuf.FieldDescriptorProto.Type"))
    local set = assert(pb.decode("google.protobuf.FileDescriptorSet", DESCRIPTORS))
    local names = {}
    for _, f in ipairs(set.file) do names[f.name] = f end
    assert(names["rt_test_scalars.proto"].package == "rt.test", "the test set decodes with the built-in types")
    -- .proto text parsed in Lua with LPeg, registered through those types.
    local lpeg = require "lpeg"
    local P, R, S, C, Ct, Cg = lpeg.P, lpeg.R, lpeg.S, lpeg.C, lpeg.Ct, lpeg.Cg
    local sp = S(" \n\t") ^ 0
    local name = C((R("az", "AZ") + "_") * (R("az", "AZ", "09") + "_") ^ 0)
    local repeated = Cg(P("repeated") * lpeg.Cc("LABEL_REPEATED"), "label") * sp
    local field = Ct(sp * repeated ^ -1 * Cg(name, "type") * sp * Cg(name, "name") * sp * "=" * sp *
                     Cg(R("09") ^ 1 / tonumber, "number") * sp * ";")
    local message = sp * "message" * sp * Ct(Cg(name, "name") * sp * "{" * Cg(Ct(field ^ 0), "field") * sp * "}") * sp * -1
    local parsed = assert(message:match("message Hello { string text = 1; repeated int32 counts = 2; }"))
    for _, f in ipairs(parsed.field) do
      f.type = "TYPE_" .. f.type:upper()
      f.label = f.label or "LABEL_OPTIONAL"
    end
    local file = {name = "hello.proto", package = "rt.lua", syntax = "proto3", message_type = {parsed}}
    assert(pb.register(pb.encode("google.protobuf.FileDescriptorSet", {file = {file}})))
    local bytes = pb.encode("rt.lua.Hello", {text = "hi", counts = {4, 5}})
    assert(bytes == "\x0a\x02hi\x12\x02\x04\x05", (bytes:gsub(".", function(c) return string.format("%02x", c:byte()) end)))
    local back = pb.decode("rt.lua.Hello", bytes)
    assert(back.text == "hi" and back.counts[2] == 5)
    -- A set that brings descriptor.proto along (protoc --include_imports) registers as before.
    assert(pb.register(DESCRIPTORS))
  )lua"),
            "");
}

// Goes through registration and the questions a script can ask about it, first in the fixture's
// state and then in a new one.
TEST_F(ProtobufTest, RegisteringAndChecking) {
  // Questions about unknown types and fields are answered with false or nil and do not raise
  // errors; bad descriptor bytes do. A map field reports the kind "message", the label "map" and
  // the name of its entry type. At this point no file reader is set, so register_file must say so.
  EXPECT_EQ(RunPb(R"lua(
    assert(pb.register(DESCRIPTORS), "registering the same files again is harmless")
    assert(pb.check("rt.test.Outer") and pb.check("rt.test.Colour") and not pb.check("rt.test.Nope"))
    assert(pb.check("rt.test.Outer", "by_id") == true and pb.check("rt.test.Outer", "nope") == false)
    assert(pb.check("rt.test.Nope", "id") == false)
    local kind, label, type_name = pb.field_type("rt.test.Outer", "by_id")
    assert(kind == "message" and label == "map" and type_name == "rt.test.Outer.ByIdEntry", type_name)
    kind, label = pb.field_type("rt.test.Outer", "packed_sints")
    assert(kind == "sint64" and label == "repeated")
    assert(pb.field_type("rt.test.Outer", "nope") == nil)
    local ok, err = pcall(pb.register, "\xff\xff\xff")
    assert(not ok and err:find("protobuf.register: not a compiled descriptor set", 1, true), err)
    ok, err = pcall(pb.register_file, "msgs.pb")
    assert(not ok and err:find("protobuf.register_file: no file reader installed", 1, true), err)
  )lua"),
            "");
  lua::modules::SetFileReader(L, [this](const std::string& name) {
    if (name == "msgs.pb") return descriptors_;
    // An exception thrown by the reader has to reach the script as a Lua error, with its text
    // behind the name of the function that was called.
    throw std::runtime_error("NotFind: " + name);
  });
  // A fresh state: its environment has nothing registered yet.
  lua_State* fresh = luaL_newstate();
  // Run works on L, so L is made to point at the new state while fresh holds on to the fixture's
  // own.
  std::swap(fresh, L);
  // The new state starts empty and needs its libraries, the built-in modules and a file reader
  // before the script can run. The reader set on the other state does not carry over here.
  lua::modules::OpenScriptLibraries(L);
  lua::modules::RegisterBuiltinModules(L);
  lua::modules::SetFileReader(L, [this](const std::string& name) {
    if (name == "msgs.pb") return descriptors_;
    throw std::runtime_error("NotFind: " + name);
  });
  // Uses Run and not RunPb because the prelude would register types, and the DESCRIPTORS global
  // does not exist in this state. Inner must be unknown until register_file has loaded the set
  // through the reader.
  EXPECT_EQ(Run(R"lua(
    local pb = require "protobuf"
    assert(not pb.check("rt.test.Inner"))
    local ok, err = pcall(pb.register_file, "other.pb")
    assert(not ok and err:find("protobuf.register_file: NotFind: other.pb", 1, true), err)
    assert(pb.register_file("msgs.pb"))
    assert(pb.decode("rt.test.Inner", "\x08\x05").id == 5)
  )lua"),
            "");
  // Puts the fixture's state back into L, so that lua_close ends the new state and the base class
  // still finds its own.
  std::swap(fresh, L);
  lua_close(fresh);
}

// Descriptor sets made by hand, for the cases protoc refuses to write.
std::string OneFileSet(const char* file, const char* message, const char* field = nullptr,
                       const char* typeName = nullptr) {
  // Builds a proto3 file in package rt.test with one message holding one field, number 1. Without
  // a field name it is called v, and without a type name it is an int32; with a type name it is a
  // sub-message of that type.
  gpb::FileDescriptorSet set;
  gpb::FileDescriptorProto* f = set.add_file();
  f->set_name(file);
  f->set_package("rt.test");
  f->set_syntax("proto3");
  gpb::DescriptorProto* m = f->add_message_type();
  m->set_name(message);
  gpb::FieldDescriptorProto* fd = m->add_field();
  fd->set_name(field ? field : "v");
  fd->set_number(1);
  fd->set_label(gpb::FieldDescriptorProto::LABEL_OPTIONAL);
  if (typeName) {
    fd->set_type(gpb::FieldDescriptorProto::TYPE_MESSAGE);
    // The leading dot in names such as ".rt.test.Item" marks them as fully qualified, so they are
    // not looked up relative to the enclosing message.
    fd->set_type_name(typeName);
  } else {
    fd->set_type(gpb::FieldDescriptorProto::TYPE_INT32);
  }
  // Serializing does not check that the named type exists, which is how a set can refer to a type
  // it does not contain.
  return set.SerializeAsString();
}

TEST_F(ProtobufTest, RegistrationIsAllOrNothingAndResolvesLaterFiles) {
  // rt.test.Inner is already defined by the common test set, and this one comes from a file with
  // another name, so the two cannot both be registered.
  std::string clash = OneFileSet("clash.proto", "Inner");
  gpb::FileDescriptorSet both;
  // The harmless file goes first and the clashing one second. Registration therefore meets Fresh
  // before it meets the clash, and has to take back or hold off what it accepted.
  ASSERT_TRUE(both.ParseFromString(OneFileSet("fresh.proto", "Fresh")));
  gpb::FileDescriptorSet second;
  ASSERT_TRUE(second.ParseFromString(clash));
  *both.add_file() = second.file(0);
  std::string mixed = both.SerializeAsString();
  // Holder's field refers to rt.test.Item, which is put in a set of its own so that the script can
  // register it later.
  std::string holder = OneFileSet("holder.proto", "Holder", "item", ".rt.test.Item");
  std::string item = OneFileSet("item.proto", "Item");
  for (auto [name, bytes] : {std::pair{"MIXED", &mixed}, {"HOLDER", &holder}, {"ITEM", &item}}) {
    // The bytes pass with their length and become the globals MIXED, HOLDER and ITEM.
    lua_pushlstring(L, bytes->data(), bytes->size());
    lua_setglobal(L, name);
  }
  // Holder may be registered while Item is missing. Until then, using the field fails in the
  // manner of each call: encode raises an error and decode returns false with a message. An empty
  // Holder still decodes, because the field is not needed, and item reads as nil. Once Item is
  // registered, the same field works without registering Holder again, and v reads 0 by default
  // and 1 after a round trip.
  EXPECT_EQ(RunPb(R"lua(
    local ok, err = pcall(pb.register, MIXED)
    assert(not ok and err:find("protobuf.register: type rt.test.Inner is already registered", 1, true), err)
    assert(not pb.check("rt.test.Fresh"), "nothing of a refused set is kept")
    assert(pb.register(HOLDER))
    ok, err = pcall(pb.encode, "rt.test.Holder", {item = {v = 1}})
    assert(not ok and err:find("rt.test.Holder.item: type rt.test.Item is not registered", 1, true), err)
    local v, derr = pb.decode("rt.test.Holder", "\x0a\x02\x08\x01")
    assert(v == false and derr:find("type rt.test.Item is not registered", 1, true), derr)
    local before = pb.decode("rt.test.Holder", "")
    assert(before.item == nil, "an unknown type has no defaults")
    assert(pb.register(ITEM))
    assert(pb.decode("rt.test.Holder", "").item.v == 0, "known once registered")
    assert(pb.decode("rt.test.Holder", pb.encode("rt.test.Holder", {item = {v = 1}})).item.v == 1)
  )lua"),
            "");
}

}  // namespace
