// Deadlines polled on the tick clock.
#include "network/passive_timer.h"
#include "runtime/tick.h"

// kDisarm turns the timer off instead of starting it, and a disarmed timer never reports expiry.
void PassiveTimer::Start(uint32_t timeoutMs) {
  if (timeoutMs == kDisarm) {
    m_armed = false;
    m_start = 0;
    m_timeout = 0;
    return;
  }
  m_timeout = timeoutMs;
  m_start = rt::Tick();
  m_armed = true;
}

bool PassiveTimer::IsExpired() const {
  if (!m_armed)
    return false;
  // The elapsed ticks are taken modulo 2^32, so a tick counter wrap between start and check does
  // not break it.
  return uint32_t(rt::Tick() - m_start) >= m_timeout;
}

void PassiveTimer::Restart() {
  if (m_armed)
    m_start = rt::Tick();
}
