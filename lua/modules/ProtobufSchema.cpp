/*
 * Turns a compiled descriptor set into message and enum tables that can be looked up by name, and
 * by field number within a message. Register parses the bytes, converts each new file into a
 * private Pending batch through AddMessage and AddEnum, checks the type names, and only then moves
 * the batch into the schema. Resolve follows, turning type names in fields into indices in the
 * messages and enums vectors. Those indices and the name maps hold only while entries keep their
 * positions, so new types are appended.
 */
#include "lua/modules/ProtobufSchema.h"

#include <google/protobuf/descriptor.pb.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <stdexcept>

namespace lua::modules::pb {
namespace {

using google::protobuf::DescriptorProto;
using google::protobuf::EnumDescriptorProto;
using google::protobuf::FieldDescriptorProto;
using google::protobuf::FileDescriptorProto;

// Owns the types converted during one Register call. A throw midway destroys it, and the schema
// keeps its earlier contents.
struct Pending {
  std::vector<std::unique_ptr<Message>> messages;
  std::vector<std::unique_ptr<Enum>> enums;
};

// Expects a character that already passed isxdigit. 'B' is lowered to 'b' and gives 'b' - 'a' + 10
// = 11.
int HexValue(char d) {
  return std::isdigit(static_cast<unsigned char>(d)) ? d - '0' : std::tolower(static_cast<unsigned char>(d)) - 'a' + 10;
}

// protoc writes bytes defaults C-escaped (string defaults are kept as they are).
std::string CUnescape(const std::string& in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    // A lone backslash at the very end has nothing to escape and is kept literally.
    if (in[i] != '\\' || i + 1 == in.size()) {
      out += in[i];
      continue;
    }
    char c = in[++i];
    auto octal = [](char d) { return d >= '0' && d <= '7'; };
    auto hex = [](char d) { return std::isxdigit(static_cast<unsigned char>(d)) != 0; };
    if (octal(c)) {
      int v = c - '0';
      // Takes at most two more digits after the first: \101 goes 1, 8, 65 and yields 'A'. Three
      // digits can reach 0777 = 511, hence the mask to one byte below.
      for (int k = 0; k < 2 && i + 1 < in.size() && octal(in[i + 1]); ++k) v = v * 8 + (in[++i] - '0');
      out += static_cast<char>(v & 0xff);
    } else if (c == 'x' && i + 1 < in.size() && hex(in[i + 1])) {
      int v = 0;
      for (int k = 0; k < 2 && i + 1 < in.size() && hex(in[i + 1]); ++k) v = v * 16 + HexValue(in[++i]);
      out += static_cast<char>(v);
    } else {
      switch (c) {
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'a':
          out += '\a';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'v':
          out += '\v';
          break;
        default:
          out += c;
          break;  // \\ \' \" \?
      }
    }
  }
  return out;
}

// A file without a package has an empty scope, so its types get no leading dot. Field type names
// are stripped to the same form, which lets the two match.
std::string Join(const std::string& scope, const std::string& name) {
  return scope.empty() ? name : scope + "." + name;
}

void AddEnum(const EnumDescriptorProto& proto, const std::string& scope, Pending& out) {
  auto e = std::make_unique<Enum>();
  e->name = Join(scope, proto.name());
  // The first value serves as the enum's default, so an empty enum could not supply one.
  if (proto.value_size() == 0) throw std::runtime_error("enum " + e->name + " has no values");
  for (const auto& v : proto.value()) e->values.push_back({v.name(), v.number()});
  out.enums.push_back(std::move(e));
}

void AddMessage(const DescriptorProto& proto, const std::string& scope, bool proto3, Pending& out) {
  auto m = std::make_unique<Message>();
  m->name = Join(scope, proto.name());
  m->mapEntry = proto.options().map_entry();
  // Nested types enter the batch before the type enclosing it, with the full name of the parent as
  // their scope.
  for (const auto& nested : proto.nested_type()) AddMessage(nested, m->name, proto3, out);
  for (const auto& nested : proto.enum_type()) AddEnum(nested, m->name, out);
  for (const auto& fp : proto.field()) {
    if (fp.type() == FieldDescriptorProto::TYPE_GROUP) continue;  // groups are read as unknown fields
    Field f;
    f.name = fp.name();
    f.number = fp.number();
    if (f.number < 1 || f.number > kMaxFieldNumber)
      throw std::runtime_error(m->name + "." + f.name + ": field number out of range");
    // Keeps the cast below within Kind, whose value KindName later uses as an unchecked array
    // index.
    if (fp.type() < FieldDescriptorProto::TYPE_DOUBLE || fp.type() > FieldDescriptorProto::TYPE_SINT64)
      throw std::runtime_error(m->name + "." + f.name + ": unknown field type");
    f.kind = static_cast<Kind>(fp.type());
    f.wire = WireOf(f.kind);
    f.repeated = fp.label() == FieldDescriptorProto::LABEL_REPEATED;
    // An explicit packed option wins; without one, proto3 packs and proto2 does not.
    // Length-delimited kinds such as strings stay unpacked whatever the option says.
    if (f.repeated && Packable(f.kind)) f.packed = fp.options().has_packed() ? fp.options().packed() : proto3;
    if (f.kind == Kind::Message || f.kind == Kind::Enum) {
      f.typeName = fp.type_name();
      // ".game.Item" becomes "game.Item", the form used as key in the schema's name maps.
      if (!f.typeName.empty() && f.typeName[0] == '.') f.typeName.erase(0, 1);
      if (f.typeName.empty()) throw std::runtime_error(m->name + "." + f.name + ": no type name");
    }
    f.hasDefault = fp.has_default_value();
    f.defaultText = f.kind == Kind::Bytes ? CUnescape(fp.default_value()) : fp.default_value();
    m->fields.push_back(std::move(f));
  }
  // Sorting must come before the lookup tables are built: they store positions in this vector, and
  // byName holds views into the name strings. Reordering or growing fields afterwards would break
  // both. Sorting also puts equal numbers side by side for the duplicate check.
  std::sort(m->fields.begin(), m->fields.end(), [](const Field& a, const Field& b) { return a.number < b.number; });
  int32_t denseLimit = 0;
  for (size_t i = 0; i < m->fields.size(); ++i) {
    const Field& f = m->fields[i];
    if (i > 0 && m->fields[i - 1].number == f.number)
      throw std::runtime_error(m->name + ": field number " + std::to_string(f.number) + " used twice");
    if (!m->byName.emplace(f.name, static_cast<int>(i)).second)
      throw std::runtime_error(m->name + ": field name " + f.name + " used twice");
    // Ends as one more than the largest number below 1024, or 0 if there is none, which bounds the
    // size of the dense table.
    if (f.number < 1024) denseLimit = f.number + 1;
  }
  // Zero means "no such field", so positions are stored plus one. Fields 1, 3 and 2000 give a
  // limit of 4, dense {0, 1, 0, 2}, and sparse 2000 -> 2.
  m->dense.assign(denseLimit, 0);
  for (size_t i = 0; i < m->fields.size(); ++i) {
    const Field& f = m->fields[i];
    if (f.number < denseLimit)
      m->dense[f.number] = static_cast<int>(i) + 1;
    else
      m->sparse.emplace(f.number, static_cast<int>(i));
  }
  out.messages.push_back(std::move(m));
}

}  // namespace

const char* KindName(Kind kind) {
  // Indexed by the numeric Kind, so the order must follow the enum; the empty first entry fills
  // the unused 0.
  static const char* const kNames[] = {"",        "double",   "float",    "int64",  "uint64",  "int32", "fixed64",
                                       "fixed32", "bool",     "string",   "group",  "message", "bytes", "uint32",
                                       "enum",    "sfixed32", "sfixed64", "sint32", "sint64"};
  return kNames[static_cast<int>(kind)];
}

// Gives the wire type of a single element; a packed field as a whole is written length-delimited.
// The default covers the integer kinds without a fixed width, plus bool and enum.
Wire WireOf(Kind kind) {
  switch (kind) {
    case Kind::Double:
    case Kind::Fixed64:
    case Kind::Sfixed64:
      return kFixed64;
    case Kind::Float:
    case Kind::Fixed32:
    case Kind::Sfixed32:
      return kFixed32;
    case Kind::String:
    case Kind::Bytes:
    case Kind::Message:
      return kLen;
    case Kind::Group:
      return kStartGroup;
    default:
      return kVarint;
  }
}

size_t Schema::Register(const void* data, size_t size) {
  // ParseFromArray takes an int length, so a larger size would be mangled by the cast.
  if (size > static_cast<size_t>(std::numeric_limits<int>::max())) throw std::runtime_error("descriptor set too large");
  google::protobuf::FileDescriptorSet set;
  if (!set.ParseFromArray(data, static_cast<int>(size)))
    throw std::runtime_error("not a compiled descriptor set (FileDescriptorSet)");
  Pending pending;
  std::set<std::string> newFiles;
  for (const FileDescriptorProto& file : set.file()) {
    // Files are recognised by name alone: one registered earlier, or repeated within this set, is
    // skipped without comparing contents.
    if (files_.count(file.name()) || !newFiles.insert(file.name()).second) continue;
    bool proto3 = file.syntax() == "proto3";
    for (const auto& m : file.message_type()) AddMessage(m, file.package(), proto3, pending);
    for (const auto& e : file.enum_type()) AddEnum(e, file.package(), pending);
  }
  // Check every name before changing anything.
  std::set<std::string> names;
  // Messages and enums share one namespace, so each name is checked against both maps, and against
  // the rest of the batch through names.
  for (const auto& m : pending.messages)
    if (messageByName_.count(m->name) || enumByName_.count(m->name) || !names.insert(m->name).second)
      throw std::runtime_error("type " + m->name + " is already registered");
  for (const auto& e : pending.enums)
    if (messageByName_.count(e->name) || enumByName_.count(e->name) || !names.insert(e->name).second)
      throw std::runtime_error("type " + e->name + " is already registered");
  size_t added = pending.messages.size() + pending.enums.size();
  for (auto& m : pending.messages) {
    // The size before the push is the index the message is about to get.
    messageByName_.emplace(m->name, static_cast<int>(messages.size()));
    messages.push_back(std::move(m));
  }
  for (auto& e : pending.enums) {
    enumByName_.emplace(e->name, static_cast<int>(enums.size()));
    enums.push_back(std::move(e));
  }
  // Recorded only now, so a file from a rejected set can be registered again later.
  files_.insert(newFiles.begin(), newFiles.end());
  Resolve();
  return added;
}

// Types may come from a file registered later; fields stay unresolved until then.
void Schema::Resolve() {
  // Walks earlier messages too, since this batch may supply types they were waiting for. Fields
  // that already have an index are skipped.
  for (auto& m : messages) {
    for (Field& f : m->fields) {
      if (f.kind == Kind::Message && f.message < 0) {
        auto it = messageByName_.find(f.typeName);
        if (it != messageByName_.end()) {
          f.message = it->second;
          // Known only once the entry type is found, because the map flag sits on that type and
          // not on the field.
          f.map = f.repeated && messages[it->second]->mapEntry;
        }
      } else if (f.kind == Kind::Enum && f.enumType < 0) {
        auto it = enumByName_.find(f.typeName);
        if (it != enumByName_.end()) f.enumType = it->second;
      }
    }
  }
}

// The pointer survives later registrations: growing the vector moves the unique_ptrs, not the
// messages they own.
const Message* Schema::FindMessage(std::string_view name) const {
  int i = MessageIndex(name);
  return i < 0 ? nullptr : messages[i].get();
}

int Schema::MessageIndex(std::string_view name) const {
  // Accepts both ".game.Item" and "game.Item"; an unknown name gives -1.
  if (!name.empty() && name[0] == '.') name.remove_prefix(1);
  auto it = messageByName_.find(std::string(name));
  return it == messageByName_.end() ? -1 : it->second;
}

const Enum* Schema::FindEnum(std::string_view name) const {
  if (!name.empty() && name[0] == '.') name.remove_prefix(1);
  auto it = enumByName_.find(std::string(name));
  return it == enumByName_.end() ? nullptr : enums[it->second].get();
}

}  // namespace lua::modules::pb
