// IPPort, an IPv4 address with a port, and IPs, a list of addresses: plain
// values shared by the sockets and the sessions; their owners guard them.
// IPPort::Parse may block in a name lookup: call it from a pool job (see
// AsyncNameResolver), never from a pump thread for a name.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "network/ip_socket.h"

struct sockaddr;
struct sockaddr_in;

class IPPort {
public:
  IPPort() = default;
  IPPort(const PIPSocket::Address& address, uint16_t port) : m_address(address), m_port(port) {}

  // "host[:port]". The port after the first ":" must be a decimal number
  // 0-65535 (anything else fails before any lookup and changes nothing);
  // without a colon the default port applies. "*" and "0.0.0.0" are the
  // any-address; any other host is looked up (blocking) and its result is
  // the result. The port is stored even when the lookup fails.
  bool Parse(const std::string& text, uint16_t defaultPort = 0);

  // "*:port" for the any-address, else "a.b.c.d:port".
  std::string AsString() const;

  // IPv4 only: false and nothing changed for another family.
  bool FromSockAddr(const sockaddr& addr);
  bool FromSockAddr(const sockaddr_in& addr);
  // Zero-filled IPv4 socket address in network byte order.
  void ToSockAddr(sockaddr_in& addr) const;

  const PIPSocket::Address& GetAddress() const { return m_address; }
  void SetAddress(const PIPSocket::Address& address) { m_address = address; }
  uint16_t GetPort() const { return m_port; }
  void SetPort(uint16_t port) { m_port = port; }

  // <0, 0, >0: the address decides, then the port.
  int Compare(const IPPort& other) const;
  bool operator==(const IPPort& other) const { return Compare(other) == 0; }
  bool operator!=(const IPPort& other) const { return Compare(other) != 0; }
  bool operator<(const IPPort& other) const { return Compare(other) < 0; }

private:
  PIPSocket::Address m_address;
  uint16_t m_port = 0;
};

std::ostream& operator<<(std::ostream& out, const IPPort& value);

class IPs : public std::vector<PIPSocket::Address> {
public:
  using std::vector<PIPSocket::Address>::vector;
  // Dotted addresses joined by ";".
  std::string AsString() const;
};
