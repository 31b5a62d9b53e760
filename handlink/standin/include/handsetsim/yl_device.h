// The handset library's one control call and the callback it makes. This is
// our stand-in for the vendor's library: same calls, a simulated handset.
// Arguments are pointer-sized, so addresses pass whole.
#pragma once

#include <cstdint>

#define HANDSETSIM_API __attribute__((visibility("default")))

// Events the library reports through the registered callback, on its own
// thread.
enum YL_Event : int {
  YL_EVENT_KEY = 11,        // value: the handset's key code
  YL_EVENT_HOOK_UP = 12,    // handset lifted
  YL_EVENT_HOOK_DOWN = 13,  // handset put down
  YL_EVENT_MODEL = 16,      // model-specific, value unused
  YL_EVENT_SPEAKER = 19,    // value: speaker state
};

// Code 0 registers the callback: argument 1 the function, argument 2 its
// context. 1 when taken, 0 when refused. A null function unregisters and
// returns once no callback runs (at once on the library's own thread).
inline constexpr int YL_REGISTER_CALLBACK = 0;

using YL_DeviceCallback = void (*)(int event, int value, void* context);

extern "C" HANDSETSIM_API int YL_DeviceIoControl(int code, intptr_t argument1, intptr_t argument2,
                                                 intptr_t reserved1, intptr_t reserved2,
                                                 intptr_t reserved3);
