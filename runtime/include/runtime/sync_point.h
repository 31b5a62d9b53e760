// An auto-reset event: Signal releases one waiter (or the next Wait); repeated
// signals without a waiter count as one. Timed waits follow the current
// clock, so a test clock can expire them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace rt {

class SyncPoint {
public:
  static constexpr uint32_t kInfinite = 0xFFFFFFFF;

  void Signal();
  void Wait();
  // true when signalled, false when `timeoutMs` passed first; 0 only polls.
  bool Wait(uint32_t timeoutMs);

private:
  std::mutex m_mutex;
  std::condition_variable m_cond;
  bool m_signalled = false;
};

} // namespace rt
