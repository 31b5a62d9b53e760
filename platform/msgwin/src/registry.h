// The process-wide table of window classes and live windows. Internal.
#pragma once

#include <memory>
#include <string>

#include "msgwin/message_window.h"

namespace msgwin::detail {

class ThreadQueue;

struct WindowEntry {
  WindowHandle handle = 0;
  std::string className;
  Handler handler;
  std::shared_ptr<ThreadQueue> queue;
};

std::shared_ptr<WindowEntry> FindWindow(WindowHandle window);
// Removes every window of the queue; returns nothing so the handlers die
// outside the table's lock.
void ForgetWindowsOf(const ThreadQueue* queue);

} // namespace msgwin::detail
