// PassiveTimer: a deadline nobody fires; its owner polls it (every network
// time-out is one, polled from a pump's once-a-second timer call). Reads
// rt::Tick, so a test clock drives it. A plain value; the owner guards it.
#pragma once

#include <cstdint>

class PassiveTimer {
public:
  static constexpr uint32_t kDisarm = 0xFFFFFFFF;

  PassiveTimer() = default;
  explicit PassiveTimer(uint32_t timeoutMs) { Start(timeoutMs); }

  // kDisarm disarms; any other value arms it from now.
  void Start(uint32_t timeoutMs);
  // False while disarmed; else whether timeout ms have passed (wrap-safe).
  bool IsExpired() const;
  // Re-arms from now with the same time-out; a disarmed timer stays so.
  void Restart();

  bool IsArmed() const { return m_armed; }
  uint32_t GetTimeout() const { return m_timeout; }

private:
  // Armed is kept apart from the start tick: the tick may read 0.
  bool m_armed = false;
  uint32_t m_start = 0;
  uint32_t m_timeout = 0;
};
