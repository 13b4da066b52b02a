/*
 * Exercises the Lua rapidjson module from C++ by running Lua chunks whose asserts compare decode,
 * encode, load and dump results with exact text. Most tests run in the fixture's Lua state, and
 * the file test also installs C++ reader and writer hooks there and inspects the map behind them.
 * The last test builds its own state on a custom allocator that puts suitable strings against an
 * inaccessible page. That allocator records the blocks it placed, so that they can be unmapped
 * later and the test can prove that enough strings were placed.
 */
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

#include "tests/lua/modules/ScriptFixture.h"

namespace {

using JsonTest = rttest::ScriptTest;

TEST_F(JsonTest, DecodedValuesKeepTheirJsonTypesAndEncodeBackTheSame) {
  EXPECT_EQ(Run(R"lua(
    local json = require "rapidjson"
    local text = [[{"a":[],"b":{},"c":[1,2.5,"x",true,false,null],"d":{"e":-9223372036854775808,"f":9223372036854775807},"g":"\u00e9\u0000z\ud83d\ude00"}]]
    local v, err = json.decode(text)
    assert(v, err)
    assert(next(v.a) == nil and getmetatable(v.a).__jsontype == "array")
    assert(next(v.b) == nil and getmetatable(v.b).__jsontype == "object")
    assert(v.c[1] == 1 and math.type(v.c[1]) == "integer")
    assert(v.c[2] == 2.5 and v.c[3] == "x" and v.c[4] == true and v.c[5] == false)
    assert(v.c[6] == json.null and #v.c == 6)
    assert(v.d.e == math.mininteger and v.d.f == math.maxinteger)
    assert(v.g == "\u{e9}\0z\u{1F600}", v.g)
    local back = json.encode(v, {sort_keys = true})
    local want = [[{"a":[],"b":{},"c":[1,2.5,"x",true,false,null],"d":{"e":-9223372036854775808,"f":9223372036854775807},"g":"]] ..
                 "\u{e9}" .. [[\u0000z]] .. "\u{1F600}" .. '"}'
    assert(back == want, back)
    -- Doubles survive a round trip bit for bit; integers stay integers.
    for _, x in ipairs({0.1, 1/3, -1e-300, 1.7976931348623157e308, 5e-324, 2^63, 123456789.125}) do
      local y = json.decode(json.encode({x}))[1]
      assert(y == x and math.type(y) == "float", string.format("%.17g -> %s", x, json.encode({x})))
    end
    assert(math.type(json.decode("[3]")[1]) == "integer")
    assert(json.decode("18446744073709551615") == 18446744073709551615.0)
    assert(json.decode("-9223372036854775809") == -9223372036854775809.0)
    -- Zero stays zero whatever its exponent; underflow reads as zero.
    for _, text in ipairs({"0e80", "0.000e300", "-0e200", "0.0E+81", "1e-400"}) do
      local z = json.decode(text)
      assert(z == 0 and math.type(z) == "float", text .. " -> " .. tostring(z))
    end
    assert(1 / json.decode("-0.0e99") == -math.huge)
    assert(json.decode('"plain"') == "plain" and json.decode("null") == json.null)
  )lua"),
            "");
}

// A mark decides the output over the table's contents: {1, 2} marked as an object is written with
// the keys "1" and "2". An unmarked empty table is an object unless empty_table_as_array is set.
// For the depth limit, four wraps around {} give five nested tables, so max_depth 5 passes and 4
// fails. A table that contains itself ends in the same error, at the default of 128 levels. Sorted
// keys are used wherever several members are compared as text, because Lua's traversal order is
// unspecified.
TEST_F(JsonTest, EncodeOptionsAndTypeMarks) {
  EXPECT_EQ(Run(R"lua(
    local json = require "rapidjson"
    assert(json.encode({}) == "{}")
    assert(json.encode({}, {empty_table_as_array = true}) == "[]")
    assert(json.encode(json.array()) == "[]" and json.encode(json.object({})) == "{}")
    assert(json.encode(json.object({1, 2})) == '{"1":1,"2":2}')
    assert(json.encode(setmetatable({}, {__jsontype = "array"})) == "[]")
    assert(json.encode({1, 2, 3}) == "[1,2,3]")
    assert(json.encode({1, 2, x = 3}, {sort_keys = true}) == '{"1":1,"2":2,"x":3}')
    assert(json.encode({[1.5] = true}) == '{"1.5":true}')
    assert(json.encode({b = 1, a = 2, c = {z = 1, y = 2}}, {sort_keys = true}) == '{"a":2,"b":1,"c":{"y":2,"z":1}}')
    assert(json.encode({s = 'q"\\\n\1/'}) == [[{"s":"q\"\\\n\u0001/"}]])
    local pretty = json.encode({a = {1, 2}, b = json.object()}, {pretty = true, sort_keys = true})
    assert(pretty == '{\n    "a": [\n        1,\n        2\n    ],\n    "b": {}\n}', pretty)
    assert(json.encode(nil) == "null" and json.encode(json.null) == "null" and json.encode(-0.5) == "-0.5")
    -- The depth limit counts tables, the outermost is level 1.
    local deep = {}
    for i = 1, 4 do deep = {deep} end  -- five levels
    assert(pcall(json.encode, deep, {max_depth = 5}))
    local ok, err = pcall(json.encode, deep, {max_depth = 4})
    assert(not ok and err:find("nesting deeper than 4 levels", 1, true), err)
    local loop = {}
    loop.self = loop
    ok, err = pcall(json.encode, loop)
    assert(not ok and err:find("nesting deeper than 128 levels", 1, true), err)
    local marked = json.object()
    assert(json.object(marked) == marked)
  )lua"),
            "");
}

// The sparse cases pin both sides of the array limit. One entry at index 10 is an array and at 11
// an object; six entries reaching index 12 are an array and reaching 13 an object. This fits a
// limit of the larger of 10 and twice the entry count. Sorted keys compare as strings, so "13"
// comes before "2". -2^63 fits a 64-bit integer and is written as one, but 2^63 does not and keeps
// its float form. The unsorted cases are decoded again and checked by member, since their text
// order is not fixed.
TEST_F(JsonTest, NumbersAndTableShapesEncodeAsTheWellKnownModuleDoes) {
  EXPECT_EQ(Run(R"lua(
    local json = require "rapidjson"
    local cases = {
      -- integral floats are written as integers; the others in their shortest round-trip form
      {{n = 10 / 2}, '{"n":5}'},
      {{2^53 + 0.0, -3.0, 0.0, -2^63, 1e15}, "[9007199254740992,-3,0,-9223372036854775808,1000000000000000]"},
      {{0.5, 2^63, -1e300, 0.1}, "[0.5,9223372036854776000.0,-1e300,0.1]"},
      -- unmarked tables with only positive integer keys are arrays, null in the holes
      {{1, nil, 3}, "[1,null,3]"},
      {{[1] = "a", [3] = "c"}, '["a",null,"c"]'},
      {{[2] = true}, "[null,true]"},
      {{[10] = 1}, "[null,null,null,null,null,null,null,null,null,1]"},
      {{1, 2, 3, 4, 5, [12] = 6}, "[1,2,3,4,5,null,null,null,null,null,null,6]"},
      -- too sparse: an object, never a run of a million nulls
      {{[11] = 1}, '{"11":1}'},
      {{1, 2, 3, 4, 5, [13] = 6}, '{"1":1,"13":6,"2":2,"3":3,"4":4,"5":5}'},
      {{[1] = 1, [1000000] = 2}, '{"1":1,"1000000":2}'},
      -- other keys beside a sequence are kept, not dropped
      {{1, 2, x = 3}, '{"1":1,"2":2,"x":3}'},
      {{[0] = 0, 1}, '{"0":0,"1":1}'},
      {{[-1] = 1}, '{"-1":1}'},
      {{{1, {2, {}}}, {a = {3}}}, '[[1,[2,{}]],{"a":[3]}]'},
    }
    for i, case in ipairs(cases) do
      local got = json.encode(case[1], {sort_keys = true})
      assert(got == case[2], i .. ": " .. got)
    end
    -- A table built out of key order is still the same array.
    local t = {}
    for i = 40, 1, -1 do t[i] = i end
    local want = {}
    for i = 1, 40 do want[i] = tostring(i) end
    assert(json.encode(t) == "[" .. table.concat(want, ",") .. "]")
    -- Without sort_keys too: a broken run of keys is rewound, not left in the text.
    local mixed = json.decode(json.encode({10, 20, 30, name = "x", {1, 2}}))
    assert(mixed.name == "x" and mixed["1"] == 10 and mixed["3"] == 30 and mixed["4"][2] == 2)
    local nested = json.decode(json.encode({{1, 2, k = 1}}))
    assert(getmetatable(nested).__jsontype == "array" and nested[1].k == 1 and nested[1]["2"] == 2)
    local pretty = json.encode({x = {1, 2, y = 1}}, {pretty = true, sort_keys = true})
    assert(pretty == '{\n    "x": {\n        "1": 1,\n        "2": 2,\n        "y": 1\n    }\n}', pretty)
  )lua"),
            "");
}

// Marking must return the same table and leave its metatable in place, or methods such as
// Item:label would stop working. The latest mark wins: item is written as an object after
// json.object and as an array after json.array. A __metatable field makes getmetatable return
// "locked", yet such a table must still accept a mark. Remarking one decoded table must not alter
// the mark seen by another, nor by tables decoded later, which the final encode of a fresh {}
// confirms.
TEST_F(JsonTest, MarkingKeepsAMetatableOfItsOwn) {
  EXPECT_EQ(Run(R"lua(
    local json = require "rapidjson"
    local Item = {}
    Item.__index = Item
    function Item:label() return "item " .. self[1] end
    local item = setmetatable({7, 8}, Item)
    assert(json.object(item) == item and getmetatable(item) == Item and item:label() == "item 7")
    assert(json.encode(item, {sort_keys = true}) == '{"1":7,"2":8}')
    json.array(item)
    assert(getmetatable(item) == Item and json.encode(item) == "[7,8]")
    -- A protected metatable is kept as well.
    local locked = setmetatable({}, {__metatable = "locked"})
    json.array(locked)
    assert(getmetatable(locked) == "locked" and json.encode(locked) == "[]")
    -- Decoded tables share their marks: remarking one leaves the others alone.
    local a, b = json.decode("[1,2]"), json.decode("[3]")
    json.object(a)
    assert(json.encode(a, {sort_keys = true}) == '{"1":1,"2":2}' and json.encode(b) == "[3]")
    assert(json.encode(json.decode("[]")) == "[]")
    local o = json.decode('{}')
    json.array(o)
    assert(json.encode(o) == "[]" and json.encode(json.decode("{}")) == "{}")
  )lua"),
            "");
}

// The mark is three bytes long and still counts in error positions. For the mark followed by "[1,"
// the parser runs out of input at 3 + 3 = 6, and for the mark alone at 3. Two of its three bytes,
// or a whole mark inside an array, make the text invalid.
TEST_F(JsonTest, AByteOrderMarkIsSkipped) {
  EXPECT_EQ(Run(R"lua(
    local json = require "rapidjson"
    local bom = "\xEF\xBB\xBF"
    local v = assert(json.decode(bom .. '{"a":[1]}'))
    assert(v.a[1] == 1)
    assert(json.decode(bom .. "5") == 5)
    -- Offsets count the mark: they point into the text as given.
    local none, err = json.decode(bom .. "[1,")
    assert(none == nil and err == "JSON error at byte offset 6: Invalid value.", err)
    none, err = json.decode(bom)
    assert(none == nil and err == "JSON error at byte offset 3: The document is empty.", err)
    -- Only at the start, and only whole.
    assert(json.decode("[" .. bom .. "1]") == nil and json.decode("\xEF\xBB[1]") == nil)
  )lua"),
            "");
}

// Encoding failures are raised as Lua errors, hence the pcall, whereas malformed text given to
// decode yields nil and a message. Each value is tried with and without sort_keys so that both
// settings reject it. The fourth argument of find turns pattern matching off, so the expected text
// is compared literally.
TEST_F(JsonTest, ValuesJsonCannotHoldAreErrors) {
  EXPECT_EQ(Run(R"lua(
    local json = require "rapidjson"
    local cases = {
      {{f = print}, "cannot encode a function"},
      {{0/0}, "cannot encode NaN"},
      {{math.huge}, "cannot encode inf"},
      {{[true] = 1}, "object key must be a string or a number, not a boolean"},
      {coroutine.create(print), "cannot encode a thread"},
    }
    for i, case in ipairs(cases) do
      local ok, err = pcall(json.encode, case[1])
      assert(not ok and err:find(case[2], 1, true), i .. ": " .. tostring(err))
      ok, err = pcall(json.encode, case[1], {sort_keys = true})
      assert(not ok and err:find(case[2], 1, true), i .. " sorted: " .. tostring(err))
    end
  )lua"),
            "");
}

// Offsets are zero-based and usually name the byte where parsing could not go on: in {"a":1,} the
// closing brace is byte 7. Truncated text reports its own length, as "[1,2" does with 4. A number
// that is too large reports its first byte instead, so "[1, -1e999]" gives 4, the position of the
// minus sign. NUL is an ordinary byte of the input and not its end, which is why "[1]\0" fails at
// offset 3. An argument of the wrong type raises an error rather than returning nil.
TEST_F(JsonTest, BadInputGivesNilAndAMessageWithTheByteOffset) {
  EXPECT_EQ(Run(R"lua(
    local json = require "rapidjson"
    local cases = {
      {"", 0, "The document is empty."},
      {"[1,2", 4, "Missing a comma or ']' after an array element."},
      {'{"a" 1}', 5, "Missing a colon after a name of object member."},
      {'{"a":1,}', 7, "Missing a name for object member."},
      {"[1] x", 4, "The document root must not be followed by other values."},
      {"tru", 3, "Invalid value."},
      {'"abc', 4, "Missing a closing quotation mark in string."},
      {'["a\0b"]', 3, "Missing a closing quotation mark in string."},
      {'"\\x"', 1, "Invalid escape character in string."},
      {"1e400", 0, "Number too big to be stored in double."},
      {"[1, -1e999]", 4, "Number too big to be stored in double."},
      {"1.8e308", 0, "Number too big to be stored in double."},
      {"[0, 2e308]", 4, "Number too big to be stored in double."},
      {"-", 1, "Invalid value."},
      {"[-x]", 2, "Invalid value."},
      {"1.", 2, "Miss fraction part in number."},
      {"1.e5", 2, "Miss fraction part in number."},
      {"1e", 2, "Miss exponent in number."},
      {"[2E+]", 4, "Miss exponent in number."},
      {"-01", 2, "The document root must not be followed by other values."},
      {"false\0x", 5, "The document root must not be followed by other values."},
      {"[1]\0", 3, "The document root must not be followed by other values."},
      {"[1\0]", 2, "Missing a comma or ']' after an array element."},
      {"[01]", 2, "Missing a comma or ']' after an array element."},
      {'"\\ud800"', 1, "The surrogate pair in string is invalid."},
    }
    for _, case in ipairs(cases) do
      local v, err = json.decode(case[1])
      local want = string.format("JSON error at byte offset %d: %s", case[2], case[3])
      assert(v == nil and err == want, string.format("%q: got %s, want %s", case[1], tostring(err), want))
    end
    local ok = pcall(json.decode, {})
    assert(not ok, "a table is not JSON text")
  )lua"),
            "");
}

// The reported offset is that of the bracket that goes one level too deep. With 1001 brackets the
// last opening one is at byte 1000, and with max_depth 2 the third is at byte 2. The run of 200000
// nested objects shows that the limit holds for objects as well as arrays and that input depth
// does not exhaust the native stack.
TEST_F(JsonTest, DecodeDepthIsBounded) {
  EXPECT_EQ(Run(R"lua(
    local json = require "rapidjson"
    local function nested(n) return string.rep("[", n) .. string.rep("]", n) end
    assert(json.decode(nested(1000)))
    local v, err = json.decode(nested(1001))
    assert(v == nil and err == "JSON error at byte offset 1000: nesting deeper than 1000 levels", err)
    v, err = json.decode(nested(3), {max_depth = 2})
    assert(v == nil and err == "JSON error at byte offset 2: nesting deeper than 2 levels", err)
    -- Far deeper than any limit: refused, not a crash.
    v, err = json.decode(string.rep('{"a":', 200000) .. "1" .. string.rep("}", 200000))
    assert(v == nil and err:find("nesting deeper than 1000 levels", 1, true), err)
  )lua"),
            "");
}

// The order of the two Lua chunks matters: the first needs a state without hooks, and the second
// runs after both are installed. Without a hook, load and dump return nil and a message naming the
// file instead of raising an error.
TEST_F(JsonTest, LoadAndDumpGoOnlyThroughTheHostsHooks) {
  EXPECT_EQ(Run(R"lua(
    local json = require "rapidjson"
    local v, err = json.load("a.json")
    assert(v == nil and err == "rapidjson.load: no file reader installed (cannot read 'a.json')", err)
    local ok, err2 = json.dump({1}, "a.json")
    assert(ok == nil and err2 == "rapidjson.dump: no file writer installed (cannot write 'a.json')", err2)
  )lua"),
            "");

  // Stands in for the file system. Both hooks capture it by reference, so what dump writes shows
  // up in the checks at the end, and it must be alive whenever a hook runs.
  std::map<std::string, std::string> files{
      {"cfg.json", R"({"n":[1,2],"e":{}})"}, {"bad.json", "[1,"}, {"bom.json", "\xEF\xBB\xBF{\"ok\":true}\n"}};
  // An exception thrown here must not escape into Lua: load turns it into nil plus its what()
  // text, prefixed with "rapidjson.load: ".
  lua::modules::SetFileReader(L, [&](const std::string& name) {
    auto it = files.find(name);
    if (it == files.end()) throw std::runtime_error("NotFind: " + name);
    return it->second;
  });
  // The name is checked before anything is stored, so a refused dump leaves no entry behind. The
  // bytes arrive as a view and are copied into a string that the map owns.
  lua::modules::SetFileWriter(L, [&](const std::string& name, std::string_view bytes) {
    if (name.find("..") != std::string::npos) throw std::runtime_error("refused: " + name);
    files[name] = std::string(bytes);
  });
  // A parse error is prefixed with the file name, while a reader error is prefixed with the
  // function name. The text of bad.json is the three bytes "[1,", so its error is at offset 3, the
  // end of the input.
  EXPECT_EQ(Run(R"lua(
    local json = require "rapidjson"
    local v = assert(json.load("cfg.json"))
    assert(v.n[2] == 2 and getmetatable(v.e).__jsontype == "object")
    local none, err = json.load("missing.json")
    assert(none == nil and err == "rapidjson.load: NotFind: missing.json", err)
    none, err = json.load("bad.json")
    assert(none == nil and err == "bad.json: JSON error at byte offset 3: Invalid value.", err)
    assert(json.load("bom.json").ok == true)
    assert(json.dump(v, "out.json", {sort_keys = true}) == true)
    local ok, err2 = json.dump(v, "../escape.json")
    assert(ok == nil and err2 == "rapidjson.dump: refused: ../escape.json", err2)
  )lua"),
            "");
  EXPECT_EQ(files["out.json"], R"({"e":{},"n":[1,2]})");
  // Uses count because operator[] would insert the name it is looking for.
  EXPECT_EQ(files.count("../escape.json"), 0u);
}

}  // namespace

namespace {

// Lua strings whose allocation fits exactly end at the last byte of a mapped
// page (their terminating NUL), with an inaccessible page after: reading one
// byte past a string's end faults. The rest of the state is allocated as usual.
class PageEndStrings {
 public:
  // Follows the lua_Alloc contract: nsize 0 frees, a null ptr asks for a new block, and osize then
  // carries the type of the object instead of a size. Blocks come either from the C heap or from
  // their own mapping, so a free or resize must first find out which kind ptr is.
  static void* Alloc(void* ud, void* ptr, size_t osize, size_t nsize) {
    auto* self = static_cast<PageEndStrings*>(ud);
    // Ends up as end() for a null ptr and for heap blocks alike. A mapped block must not reach
    // free or realloc, which only accept heap pointers.
    auto placed = ptr ? self->blocks_.find(ptr) : self->blocks_.end();
    if (nsize == 0) {
      if (placed != self->blocks_.end()) {
        // Unmaps from the recorded base over the full span, guard page included, because ptr
        // usually points into the middle of the mapping.
        munmap(placed->second.first, placed->second.second);
        // The entry has to go, since a later allocation may reuse this address and would be
        // mistaken for a mapped block.
        self->blocks_.erase(placed);
      } else {
        // Also reached with a null ptr, for which free does nothing.
        std::free(ptr);
      }
      return nullptr;
    }
    // A new string (osize holds the type) whose size keeps its header aligned.
    if (!ptr && osize == LUA_TSTRING && nsize % 16 == 0) {
      size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
      // Rounds the size up to whole pages and adds one for the guard. With 4096-byte pages and
      // nsize 48 the span is 4096 + 4096 = 8192, the guard starts at base + 4096 and the block at
      // base + 4048.
      size_t span = (nsize + page - 1) / page * page + page;
      void* base = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      // A null result is how an allocator tells Lua that memory ran out.
      if (base == MAP_FAILED) return nullptr;
      char* guard = static_cast<char*>(base) + span - page;
      mprotect(guard, page, PROT_NONE);
      // Ends the block exactly where the guard begins. The guard's address is a multiple of 16, so
      // the block's start is too, given the check on nsize.
      void* block = guard - nsize;
      self->blocks_[block] = {base, span};
      ++self->placed;
      return block;
    }
    if (placed != self->blocks_.end()) {  // strings are never resized; be safe anyway
      void* moved = std::malloc(nsize);
      if (moved) std::memcpy(moved, ptr, std::min(osize, nsize));
      munmap(placed->second.first, placed->second.second);
      self->blocks_.erase(placed);
      return moved;
    }
    // With a null ptr realloc acts as malloc, so this also serves new objects that are not placed
    // at a page end.
    return std::realloc(ptr, nsize);
  }
  // Number of strings placed over the whole life of the state; freeing does not lower it. Inside
  // Alloc a local iterator has the same name, so the counter is reached through self.
  size_t placed = 0;

 private:
  // Maps the address handed to Lua to the base and full length of its mapping, the two values
  // munmap needs.
  std::unordered_map<void*, std::pair<void*, size_t>> blocks_;
};

// An overrun shows up as a memory fault that stops the test program, not as a failed expectation.
// The loop covers 75 lengths, from 7 to 1191, and the four JSON texts built at its end are each
// exactly n bytes long. The loose bound on the number is for short inputs: at n = 7 the text is
// 0.55555, about 0.0000056 below 5 / 9.
TEST(JsonPageEndTest, NeverReadsPastTheEndOfAString) {
  PageEndStrings pages;
  // The allocator can only see every string if the state is created with it, so this test does not
  // use the fixture. pages is declared first because Alloc uses it until lua_close returns.
  lua_State* L = lua_newstate(&PageEndStrings::Alloc, &pages);
  lua::modules::OpenScriptLibraries(L);
  lua::modules::RegisterBuiltinModules(L);
  // Lengths 16k+7 make string allocations multiples of 16: those are placed.
  const char* code = R"lua(
    local json = require "rapidjson"
    for n = 7, 1200, 16 do
      -- A string value: plain, then with escapes and multi-byte text near the end.
      local plain = string.rep("a", n)
      local tail = string.rep("b", n - 7) .. '\t"\u{e9}\\'
      for _, s in ipairs({plain, tail}) do
        local text = json.encode({s})
        assert(json.decode(text)[1] == s)
        assert(json.encode(s) == '"' .. s:gsub('[\t"\\]', {['\t'] = "\\t", ['"'] = '\\"', ['\\'] = "\\\\"}) .. '"')
      end
      -- JSON text of that length: a long string, trailing spaces, a truncated string, a number.
      local str = '"' .. string.rep("c", n - 2) .. '"'
      assert(json.decode(str) == string.rep("c", n - 2))
      assert(json.decode("[1]" .. string.rep(" ", n - 3))[1] == 1)
      assert(json.decode('"' .. string.rep("d", n - 1)) == nil)
      assert(math.abs(json.decode("0." .. string.rep("5", n - 2)) - 5 / 9) < 1e-4)
    end
    return true
  )lua";
  // The leading = makes Lua show the chunk name as plain "pages" in messages, and "t" accepts
  // source text only.
  ASSERT_EQ(luaL_loadbufferx(L, code, std::strlen(code), "=pages", "t"), LUA_OK) << lua_tostring(L, -1);
  // The message is read from the stack only when the call fails; on success the top of the stack
  // holds the chunk's true.
  EXPECT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK) << lua_tostring(L, -1);
  lua_close(L);
  // Keeps the test from passing without testing anything: if the string layout changed so that
  // sizes were no longer multiples of 16, no guard page would be in play. Over 75 lengths the
  // bound asks for more than two placed strings per length on average.
  EXPECT_GT(pages.placed, 150u) << "the strings under test were not placed at page ends";
}

}  // namespace
