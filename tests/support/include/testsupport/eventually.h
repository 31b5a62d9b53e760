// Waiting in tests for something another thread makes true, in real time.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

// How long a test waits for what should happen. Generous, because a loaded
// CI machine (two cores, sanitizers, fuzzers beside) can stall a thread for
// seconds; a wait that succeeds returns at once, so it costs nothing.
inline constexpr int kWaitMs = 20000;
inline constexpr std::chrono::milliseconds kWaitLimit{kWaitMs};

// Polls `cond` every millisecond; false when `limit` passed first.
inline bool Eventually(const std::function<bool()>& cond, std::chrono::milliseconds limit = kWaitLimit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

} // namespace testsupport
