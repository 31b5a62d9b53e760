// Pump group descriptions and the media sockets' "RTP" group.
#include "network/socket_event_pump_group.h"

SocketEventPumpGroup::SocketEventPumpGroup(std::string name, unsigned maxSockCount, unsigned period,
                                           int priority)
    : m_name(std::move(name)),
      m_maxSockCount(maxSockCount == 0 || maxSockCount > kMaxSockCount ? kMaxSockCount : maxSockCount),
      m_period(period), m_priority(priority) {}

// Groups with equal name, count, period and priority get the same key; RTPPumpGroup gives
// "RTP|32|0|4".
std::string SocketEventPumpGroup::GetKey() const {
  return m_name + "|" + std::to_string(int(m_maxSockCount)) + "|" + std::to_string(m_period) + "|" +
         std::to_string(m_priority);
}

const SocketEventPumpGroup& RTPPumpGroup() {
  // Allocated once and never deleted, so the reference stays usable while statics are destroyed.
  static const SocketEventPumpGroup* group = new SocketEventPumpGroup("RTP", 32, 0, 4);
  return *group;
}
