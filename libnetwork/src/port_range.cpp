// Ports handed out in turn from a range, and the media sockets' range.
#include "network/port_range.h"

PortRange::PortRange(uint16_t first, uint16_t last)
    : m_first(first), m_last(last), m_current(first), m_set(true) {}

uint16_t PortRange::GetNext() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_set)
    return 0;
  uint16_t port = m_current;
  m_current = (m_current >= m_last) ? m_first : uint16_t(m_current + 1);
  return port;
}

PortRange& MediaPortRange() {
  static PortRange* range = new PortRange(5000, 5999);
  return *range;
}
