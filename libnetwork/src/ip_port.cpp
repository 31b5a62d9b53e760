// Addresses with ports: parsing, printing and the socket-address forms; and
// the library's start-up objects.
#include <arpa/inet.h>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <ostream>
#include <sstream>
#include <sys/socket.h>

#include "network/ip_port.h"
#include "network/port_range.h"
#include "network/random_seeder.h"
#include "network/socket_event_pump_group.h"
#include "runtime/tick.h"

bool IPPort::Parse(const std::string& text, uint16_t defaultPort) {
  size_t colon = text.find(':');
  std::string host = text.substr(0, colon);
  uint16_t port = defaultPort;
  if (colon != std::string::npos) {
    std::string digits = text.substr(colon + 1);
    unsigned value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A port that is not wholly a number 0-65535 is refused, not truncated.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || value > 65535)
      return false;
    port = uint16_t(value);
  }
  m_port = port;
  if (host == "*" || host == "0.0.0.0") {
    m_address = PIPSocket::Address();
    return true;
  }
  return PIPSocket::GetHostAddress(host, m_address);
}

std::string IPPort::AsString() const {
  if (m_address.IsAny())
    return "*:" + std::to_string(m_port);
  return m_address.AsString() + ":" + std::to_string(m_port);
}

bool IPPort::FromSockAddr(const sockaddr& addr) {
  if (addr.sa_family != AF_INET)
    return false;
  sockaddr_in in;
  std::memcpy(&in, &addr, sizeof in);
  return FromSockAddr(in);
}

bool IPPort::FromSockAddr(const sockaddr_in& addr) {
  if (addr.sin_family != AF_INET)
    return false;
  m_address = PIPSocket::Address(addr.sin_addr);
  m_port = ntohs(addr.sin_port);
  return true;
}

void IPPort::ToSockAddr(sockaddr_in& addr) const {
  std::memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  m_address.ToInAddr(addr.sin_addr);
  addr.sin_port = htons(m_port);
}

int IPPort::Compare(const IPPort& other) const {
  if (m_address != other.m_address)
    return m_address < other.m_address ? -1 : 1;
  if (m_port != other.m_port)
    return m_port < other.m_port ? -1 : 1;
  return 0;
}

std::ostream& operator<<(std::ostream& out, const IPPort& value) { return out << value.AsString(); }

std::string IPs::AsString() const {
  std::string text;
  for (size_t i = 0; i < size(); ++i) {
    if (i)
      text += ';';
    text += (*this)[i].AsString();
  }
  return text;
}

// ---- start-up ----------------------------------------------------------
// Here because every program that uses the library links this file: a
// static archive leaves out members nothing refers to, and with them their
// start-up objects.

RandomSeeder::RandomSeeder() { std::srand(rt::Tick()); }

namespace {
RandomSeeder g_randomSeeder;
// Built when the program starts, like the media port range.
[[maybe_unused]] const SocketEventPumpGroup& g_rtpAtStart = RTPPumpGroup();
[[maybe_unused]] PortRange& g_mediaPortsAtStart = MediaPortRange();
} // namespace
