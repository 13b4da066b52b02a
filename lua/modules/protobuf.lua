-- protobuf: messages for the scripts, over the "protobuf.c" module.
-- Types come from compiled descriptor sets (protoc --descriptor_set_out, or
-- tables encoded as google.protobuf.FileDescriptorSet, which every
-- environment knows); one environment serves the whole Lua state.
local c = require "protobuf.c"

local M = {}
local env = c._env_new()
local patterns = {}

-- Registers FileDescriptorSet bytes. Files already registered are skipped.
function M.register(bytes)
  local ok, err = c._env_register(env, bytes)
  if not ok then error(err, 2) end
  return true
end

-- Registers a descriptor set read through the host's file reader.
function M.register_file(name)
  local ok, err = c._env_register_file(env, name)
  if not ok then error(err, 2) end
  return true
end

-- Table -> bytes. Raises on a value the field cannot hold. With func, returns
-- func(bytes, #bytes, ...) instead.
function M.encode(message, t, func, ...)
  local bytes = c._encode(env, message, t)
  if func then return func(bytes, #bytes, ...) end
  return bytes
end

-- Bytes (the first `length` of them if given) -> table, or false and a
-- message naming the byte offset. Absent fields read their defaults: "", 0,
-- false, empty lists, and sub-messages of defaults.
function M.decode(message, bytes, length)
  return c._decode(env, message, bytes, length)
end

-- t (or a new table) reading the defaults of the message type.
function M.default(message, t)
  return c._default(env, message, t)
end

-- Fills the defaults of every absent field into a decoded message and the
-- sub-messages it holds, so pairs sees all of them. Returns t.
function M.extract(t)
  local mt = getmetatable(t)
  local name = type(mt) == "table" and rawget(mt, "__name")
  if type(name) == "string" and c._env_type(env, name) == "message" then
    return c._extract(env, name, t)
  end
  return t
end

local function pattern_of(format)
  local p = patterns[format]
  if p then return p end
  local message, fields = format:match("^%s*(%S+)%s+(.-)%s*$")
  if not message then error("protobuf: pattern must be 'Message field ...', got '" .. format .. "'", 3) end
  p = c._pattern_new(env, message, fields)
  patterns[format] = p
  return p
end

-- pack("pkg.Message a b c", va, vb, vc) -> bytes. A sub-message is given as
-- its bytes (or a table), an enum as its number (or name).
function M.pack(format, ...)
  return c._pattern_pack(pattern_of(format), ...)
end

-- unpack("pkg.Message a b c", bytes [, length]) -> va, vb, vc: sub-messages
-- as their bytes, enums as numbers. Raises on bad bytes.
function M.unpack(format, bytes, length)
  return c._pattern_unpack(pattern_of(format), bytes, length)
end

-- Number of an enum value given by name (or a number the enum declares), or nil.
function M.enum_id(enum_type, name)
  return c._env_enum_id(env, enum_type, name)
end

-- check(type) -> whether the message or enum type is registered;
-- check(type, field) -> whether the message has that field.
function M.check(message, field)
  if field == nil then return c._env_type(env, message) ~= nil end
  return c._env_type(env, message, field) ~= nil
end

-- field_type(type, field) -> kind, "optional" | "repeated" | "map", type name (nil if no such field).
function M.field_type(message, field)
  return c._env_type(env, message, field)
end

function M.lasterror()
  return c._last_error(env)
end

-- Lazy reading and incremental writing, for code that wants single fields.
function M.reader(message, bytes)
  return c._rmessage_new(env, message, bytes)
end

function M.writer(message)
  return c._wmessage_new(env, message)
end

M.c = c
M.env = env
return M
