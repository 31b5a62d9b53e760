// PortRange: a rotating local port counter (the media sockets take their
// ports from the process-wide range 5000-5999). GetNext is safe from any thread.
#pragma once

#include <cstdint>
#include <mutex>

class PortRange {
public:
  PortRange() = default; // never set: GetNext gives 0
  PortRange(uint16_t first, uint16_t last);
  PortRange(const PortRange&) = delete;
  PortRange& operator=(const PortRange&) = delete;

  // The current port, then advances, wrapping to the first after the last.
  uint16_t GetNext();

  uint16_t GetFirst() const { return m_first; }
  uint16_t GetLast() const { return m_last; }

private:
  uint16_t m_first = 0;
  uint16_t m_last = 0;
  uint16_t m_current = 0;
  bool m_set = false;
  std::mutex m_mutex;
};

// The media ports, 5000-5999.
PortRange& MediaPortRange();
