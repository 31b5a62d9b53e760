// SocketEventPumpGroup: names a group of socket pumps, how many sockets one
// pump of it serves, its loop period and its thread priority. A plain value;
// groups with the same key share their pumps.
#pragma once

#include <string>

class SocketEventPumpGroup {
public:
  // One pump watches its wake-up socket besides its sockets.
  static constexpr unsigned kMaxSockCount = 63;

  // maxSockCount 0 or above 63 is stored as 63; period 0 means no pacing.
  SocketEventPumpGroup(std::string name, unsigned maxSockCount = kMaxSockCount,
                       unsigned period = 0, int priority = 2);

  const std::string& GetName() const { return m_name; }
  unsigned GetMaxSockCount() const { return m_maxSockCount; }
  unsigned GetPeriod() const { return m_period; }
  int GetPriority() const { return m_priority; }
  // "name|maxSockCount|period|priority"
  std::string GetKey() const;

private:
  std::string m_name;
  unsigned m_maxSockCount;
  unsigned m_period;
  int m_priority;
};

// The media sockets' group "RTP": 32 sockets per pump, highest priority.
const SocketEventPumpGroup& RTPPumpGroup();
