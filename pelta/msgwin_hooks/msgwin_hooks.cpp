// pelta's window hooks over msgwin: a library window procedure with its
// context becomes a msgwin handler.
#include "msgwin_hooks.h"

#include "msgwin/message_window.h"

namespace pelta_msgwin {

const pelta::util::WindowHooks& MsgwinWindowHooks() {
  // Built once on first call; every call returns the same object.
  static const pelta::util::WindowHooks hooks{
      [](const char* className) { return msgwin::IsWindowClassRegistered(className); },
      [](const char* className) { return msgwin::RegisterWindowClass(className); },
      [](const char* className, pelta::util::WindowProc proc, void* context) -> pelta::util::WindowHandle {
        // proc and context are captured by value, so each window keeps its own pair after this
        // call returns.
        return msgwin::CreateWindow(className, [proc, context](unsigned message, msgwin::WParam w, msgwin::LParam l) {
          // proc's result is converted to msgwin's LResult for the handler.
          return msgwin::LResult(proc(context, message, w, l));
        });
      },
      [](pelta::util::WindowHandle window) { return msgwin::DestroyWindow(window); },
      [](pelta::util::WindowHandle window, unsigned message, std::intptr_t w, std::intptr_t l) {
        // Posting delegates to msgwin with the message and both parameters unchanged.
        return msgwin::Post(window, message, w, l);
      },
  };
  return hooks;
}

} // namespace pelta_msgwin
