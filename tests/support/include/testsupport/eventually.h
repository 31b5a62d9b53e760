// Waiting in tests for something another thread makes true, in real time.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

// Polls `cond` every millisecond; false when `limit` passed first.
inline bool Eventually(const std::function<bool()>& cond,
                       std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

} // namespace testsupport
