#pragma once
// Value types of the physics bindings, shared by their binding files.
#include "lua/engine/Types.h"
#include "shell/luautil/LuaUtils.h"

RT_LUA_VALUE_TYPE(shell::luautil::RaycastHit);
