#pragma once
// The binding layer in one include: Context, registration (Class.h),
// conversions (Stack.h), references and delegates (Ref.h).
#include "lua/bind/Class.h"
#include "lua/bind/Context.h"
#include "lua/bind/Function.h"
#include "lua/bind/Ref.h"
#include "lua/bind/Stack.h"
