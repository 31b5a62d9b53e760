// How the library reaches the program's message windows. A process has one
// message-window layer, the program's: the library links none and is handed
// these calls instead (the mixer volume control's notification windows use
// them). Install them once at start-up, before the first window is needed.
#pragma once

#include <cstdint>

#include "pelta/util/library.h"

namespace pelta::util {

// A program's window handle; 0 names no window.
using WindowHandle = std::uint64_t;
// A window procedure of the library, called on the window's owner thread.
using WindowProc = std::intptr_t (*)(void* context, unsigned message, std::intptr_t wparam,
                                     std::intptr_t lparam);

struct WindowHooks {
  bool (*isClassRegistered)(const char* className);
  bool (*registerClass)(const char* className);
  // A window of that class on the calling thread whose messages go to `proc`
  // with `context`; 0 on failure.
  WindowHandle (*createWindow)(const char* className, WindowProc proc, void* context);
  bool (*destroyWindow)(WindowHandle window);
  // Queues a message and returns at once; any thread.
  bool (*postMessage)(WindowHandle window, unsigned message, std::intptr_t wparam, std::intptr_t lparam);
};

// Installs the hooks (every member must be set; false otherwise, nothing
// changed); null removes them.
PELTA_API bool SetWindowHooks(const WindowHooks* hooks);

} // namespace pelta::util
