#include "runtime/sync_point.h"

#include <chrono>

#include "runtime/tick.h"

namespace rt {

void SyncPoint::Signal() {
  // Notified under the lock: a waiter that returns may destroy the point.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_signalled = true;
  m_cond.notify_one();
}

void SyncPoint::Wait() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_cond.wait(lock, [this] { return m_signalled; });
  m_signalled = false;
}

bool SyncPoint::Wait(uint32_t timeoutMs) {
  if (timeoutMs == kInfinite) {
    Wait();
    return true;
  }
  std::unique_lock<std::mutex> lock(m_mutex);
  if (!IsTestClock()) {
    if (!m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_signalled; }))
      return false;
  } else {
    // The test clock has no notifications: look at it every real millisecond.
    uint32_t start = Tick();
    while (!m_signalled) {
      if (Tick() - start >= timeoutMs)
        return false;
      m_cond.wait_for(lock, std::chrono::milliseconds(1));
    }
  }
  m_signalled = false;
  return true;
}

} // namespace rt
