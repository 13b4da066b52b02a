-- protobuf: messages for the scripts, over the "protobuf.c" module.
-- Types come from compiled descriptor sets (protoc --descriptor_set_out);
-- one environment serves the whole Lua state.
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

-- Table -> bytes. Raises on a value the field cannot hold.
function M.encode(message, t)
  return c._encode(env, message, t)
end

-- Bytes -> table, or nil and a message naming the byte offset. Absent
-- singular fields read their defaults; absent repeated fields are empty lists.
function M.decode(message, bytes)
  return c._decode(env, message, bytes)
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

-- pack("pkg.Message a b c", va, vb, vc) -> bytes
function M.pack(format, ...)
  return c._pattern_pack(pattern_of(format), ...)
end

-- unpack("pkg.Message a b c", bytes) -> va, vb, vc. Raises on bad bytes.
function M.unpack(format, bytes)
  return c._pattern_unpack(pattern_of(format), bytes)
end

-- Number of an enum value given by name (or a number the enum declares), or nil.
function M.enum_id(enum_type, name)
  return c._env_enum_id(env, enum_type, name)
end

-- check(type) -> true when the message or enum type is registered;
-- check(type, field) -> kind, label, type name of that field (nil if none).
function M.check(message, field)
  if field == nil then return c._env_type(env, message) ~= nil end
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
