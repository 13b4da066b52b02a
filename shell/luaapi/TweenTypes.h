#pragma once
// The tween handle crosses to Lua as a value: a copy of a generation-checked
// handle, harmless once its tween has ended.
#include "engine/tween/Tween.h"
#include "lua/engine/Types.h"

RT_LUA_VALUE_TYPE(engine::Tweener);
