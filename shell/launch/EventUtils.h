#pragma once
// The callback family moved to shell/events, below every subsystem; this
// name stays for the files that include it from here.
#include "shell/events/EventUtils.h"
