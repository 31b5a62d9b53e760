// Serving the test thread's message queue, as a GUI thread would, until
// something holds. For tests that link the message-window layer.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "msgwin/message_queue.h"
#include "runtime/tick.h"
#include "testsupport/eventually.h"

namespace testsupport {

// Serves the calling thread's queue until `cond` holds, within a real-time
// limit. Works with the test clock installed, where the message loop's own
// time-outs would never pass.
inline bool PumpUntil(const std::function<bool()>& cond, std::chrono::milliseconds limit = kWaitLimit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    if (msgwin::DispatchPending() == 0) {
      if (rt::IsTestClock())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      else
        msgwin::WaitForMessage(1);
    }
  }
  return true;
}

} // namespace testsupport
