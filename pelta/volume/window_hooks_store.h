// The window hooks the program installed, for the library's own windows.
#pragma once

#include "pelta/util/window_hooks.h"

namespace pelta::util {

// A copy of the installed hooks; false when none are installed.
bool CurrentWindowHooks(WindowHooks& hooks);

} // namespace pelta::util
