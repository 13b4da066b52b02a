#pragma once
// Message and enum types of "protobuf.c", built from compiled descriptor sets
// (FileDescriptorSet bytes). libprotobuf only parses the descriptor set; the
// wire codec works from these tables. No Lua here.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lua::modules::pb {

// The numbers of descriptor.proto's FieldDescriptorProto.Type.
enum class Kind : uint8_t {
  Double = 1,
  Float,
  Int64,
  Uint64,
  Int32,
  Fixed64,
  Fixed32,
  Bool,
  String,
  Group,
  Message,
  Bytes,
  Uint32,
  Enum,
  Sfixed32,
  Sfixed64,
  Sint32,
  Sint64,
};
const char* KindName(Kind kind);

enum Wire : uint8_t { kVarint = 0, kFixed64 = 1, kLen = 2, kStartGroup = 3, kEndGroup = 4, kFixed32 = 5 };
Wire WireOf(Kind kind);
inline bool Packable(Kind kind) { return WireOf(kind) != kLen; }

constexpr int32_t kMaxFieldNumber = (1 << 29) - 1;

struct Field {
  std::string name;
  int32_t number = 0;
  Kind kind = Kind::Int32;
  Wire wire = kVarint;  // of one element
  bool repeated = false;
  bool packed = false;   // written packed
  bool map = false;      // repeated map entry written from a Lua key/value table
  std::string typeName;  // message or enum, full name without the leading dot
  int message = -1;      // resolved index, or -1
  int enumType = -1;
  std::string defaultText;  // proto2 default as written in the descriptor
  bool hasDefault = false;
  int nameSlot = 0;  // set by the Lua side: where the interned name lives
};

struct Message {
  std::string name;
  std::vector<Field> fields;  // by field number
  bool mapEntry = false;
  int metaSlot = 0;  // set by the Lua side: the metatable with the defaults
  const Field* Find(int32_t number) const {
    if (number >= 0 && number < static_cast<int32_t>(dense.size())) {
      int i = dense[number];
      return i ? &fields[i - 1] : nullptr;
    }
    auto it = sparse.find(number);
    return it == sparse.end() ? nullptr : &fields[it->second];
  }
  const Field* FindByName(std::string_view name) const {
    auto it = byName.find(name);
    return it == byName.end() ? nullptr : &fields[it->second];
  }
  std::vector<int> dense;  // field number -> index + 1, for small numbers
  std::unordered_map<int32_t, int> sparse;
  std::unordered_map<std::string_view, int> byName;  // views into fields[].name
};

struct EnumValue {
  std::string name;
  int32_t number = 0;
};

struct Enum {
  std::string name;
  std::vector<EnumValue> values;  // in declaration order; the first is the default
  int byNumberSlot = 0;           // set by the Lua side
  int byNameSlot = 0;
};

class Schema {
 public:
  // Adds every file of a FileDescriptorSet that is not registered yet, all or
  // nothing. Throws std::runtime_error naming the type or field at fault.
  // Returns the number of messages and enums added.
  size_t Register(const void* data, size_t size);

  const Message* FindMessage(std::string_view name) const;
  const Enum* FindEnum(std::string_view name) const;
  int MessageIndex(std::string_view name) const;

  std::vector<std::unique_ptr<Message>> messages;
  std::vector<std::unique_ptr<Enum>> enums;

 private:
  void Resolve();
  std::unordered_map<std::string, int> messageByName_;
  std::unordered_map<std::string, int> enumByName_;
  std::set<std::string> files_;
};

}  // namespace lua::modules::pb
