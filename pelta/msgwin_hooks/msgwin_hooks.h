// A program's side of pelta's window hooks: the library's hidden windows
// become windows of this process's message-window layer (msgwin).
#pragma once

#include "pelta/util/window_hooks.h"

namespace pelta_msgwin {

// The hooks over msgwin, for pelta::util::SetWindowHooks.
const pelta::util::WindowHooks& MsgwinWindowHooks();

} // namespace pelta_msgwin
