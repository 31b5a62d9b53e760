// PIPSocket: IPv4 addresses, name lookup, interface and route tables.
#include "network/ip_socket.h"

#include <arpa/inet.h>
#include <fstream>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <map>
#include <mutex>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <ostream>
#include <sstream>
#include <sys/socket.h>

// The octets are given in dotted order and stored in network order. Address(192,168,1,2) stores
// htonl(0xC0A80102).
PIPSocket::Address::Address(uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4)
    : m_addr(htonl((uint32_t(b1) << 24) | (uint32_t(b2) << 16) | (uint32_t(b3) << 8) | b4)) {}

PIPSocket::Address::Address(const in_addr& addr) : m_addr(addr.s_addr) {}

// A malformed string is not reported here; FromString returns the result.
PIPSocket::Address::Address(const std::string& dotted) { FromString(dotted, *this); }

PIPSocket::Address PIPSocket::Address::FromNetworkOrder(uint32_t value) {
  Address a;
  a.m_addr = value;
  return a;
}

PIPSocket::Address PIPSocket::Address::FromHostOrder(uint32_t value) {
  return FromNetworkOrder(htonl(value));
}

// inet_pton accepts only a full dotted-decimal IPv4 address. On failure the output is left
// untouched.
bool PIPSocket::Address::FromString(const std::string& dotted, Address& out) {
  in_addr addr{};
  if (inet_pton(AF_INET, dotted.c_str(), &addr) != 1)
    return false;
  out.m_addr = addr.s_addr;
  return true;
}

uint32_t PIPSocket::Address::GetHostOrder() const { return ntohl(m_addr); }

uint8_t PIPSocket::Address::operator[](int index) const {
  if (index < 0 || index > 3)
    return 0;
  return uint8_t(GetHostOrder() >> (24 - 8 * index));
}

bool PIPSocket::Address::IsLoopback() const { return (GetHostOrder() >> 24) == 127; }

std::string PIPSocket::Address::AsString() const {
  char text[INET_ADDRSTRLEN] = {};
  in_addr addr{};
  addr.s_addr = m_addr;
  inet_ntop(AF_INET, &addr, text, sizeof text);
  return text;
}

void PIPSocket::Address::ToInAddr(in_addr& out) const { out.s_addr = m_addr; }

std::ostream& operator<<(std::ostream& out, const PIPSocket::Address& address) {
  return out << address.AsString();
}

namespace {
std::mutex g_lookupMutex;
PIPSocket::HostLookup g_lookup;
} // namespace

void PIPSocket::SetHostLookup(HostLookup lookup) {
  std::lock_guard<std::mutex> lock(g_lookupMutex);
  g_lookup = std::move(lookup);
}

// Resolution tries, in order: a literal dotted address, refusal of an empty name, the installed
// lookup, and then getaddrinfo limited to IPv4 taking its first result. The lookup is copied under
// the lock and called outside it, so a slow lookup does not hold the mutex.
bool PIPSocket::GetHostAddress(const std::string& hostName, Address& address) {
  if (Address::FromString(hostName, address))
    return true;
  if (hostName.empty())
    return false;
  HostLookup lookup;
  {
    std::lock_guard<std::mutex> lock(g_lookupMutex);
    lookup = g_lookup;
  }
  if (lookup)
    return lookup(hostName, address);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  if (getaddrinfo(hostName.c_str(), nullptr, &hints, &result) != 0 || !result)
    return false;
  bool found = false;
  for (addrinfo* ai = result; ai; ai = ai->ai_next) {
    if (ai->ai_family == AF_INET && ai->ai_addr) {
      address = Address(reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr);
      found = true;
      break;
    }
  }
  freeaddrinfo(result);
  return found;
}

namespace {
// Produces dash-separated uppercase hex, for example bytes 0x00 0x1A give "00-1A". A 6-byte
// address makes the 17-character form that ChooseNode parses.
std::string MacText(const unsigned char* bytes, int length) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (int i = 0; i < length; ++i) {
    if (i)
      text += '-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 15];
  }
  return text;
}
} // namespace

bool PIPSocket::GetInterfaceTable(InterfaceTable& table) {
  table.clear();
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0)
    return false;
  std::map<std::string, std::string> macs;
  std::vector<std::string> order;
  // The first pass maps each interface name to its link-layer address. The length check keeps the
  // read within the 8-byte sll_addr array.
  for (ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next) {
    if (!ifa->ifa_addr || !ifa->ifa_name)
      continue;
    if (ifa->ifa_addr->sa_family == AF_PACKET) {
      auto* ll = reinterpret_cast<const sockaddr_ll*>(ifa->ifa_addr);
      if (ll->sll_halen > 0 && ll->sll_halen <= 8)
        macs[ifa->ifa_name] = MacText(ll->sll_addr, ll->sll_halen);
    }
  }
  // The second pass makes one entry per IPv4 address, so an interface with two addresses appears
  // twice with the same MAC.
  for (ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next) {
    if (!ifa->ifa_addr || !ifa->ifa_name || ifa->ifa_addr->sa_family != AF_INET)
      continue;
    InterfaceEntry entry;
    entry.name = ifa->ifa_name;
    entry.address = Address(reinterpret_cast<const sockaddr_in*>(ifa->ifa_addr)->sin_addr);
    if (ifa->ifa_netmask && ifa->ifa_netmask->sa_family == AF_INET)
      entry.netMask = Address(reinterpret_cast<const sockaddr_in*>(ifa->ifa_netmask)->sin_addr);
    auto mac = macs.find(entry.name);
    if (mac != macs.end())
      entry.macAddress = mac->second;
    table.push_back(entry);
    order.push_back(entry.name);
  }
  // Links that carry no IPv4 address still have a hardware address.
  for (auto& [name, mac] : macs) {
    bool listed = false;
    for (auto& n : order)
      listed = listed || n == name;
    if (!listed) {
      InterfaceEntry entry;
      entry.name = name;
      entry.macAddress = mac;
      table.push_back(entry);
    }
  }
  // The list is freed only after every name and address has been copied into the table.
  freeifaddrs(list);
  return true;
}

namespace {
std::mutex g_routeMutex;
PIPSocket::RouteTableReader g_routeReader;

// /proc/net/route: one line per route, hexadecimal fields in network order.
bool ReadSystemRouteTable(PIPSocket::RouteTable& table) {
  std::ifstream file("/proc/net/route");
  if (!file)
    return false;
  std::string line;
  std::getline(file, line); // header
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    std::string iface, dest, gateway, flags, refCnt, use, metric, mask;
    // A line with fewer than eight fields is skipped.
    if (!(fields >> iface >> dest >> gateway >> flags >> refCnt >> use >> metric >> mask))
      continue;
    PIPSocket::RouteEntry entry;
    entry.interfaceName = iface;
    try {
      // The hex text is the address word as stored, so it is kept without a byte swap. On a
      // little-endian host "0101A8C0" is 192.168.1.1.
      entry.network = PIPSocket::Address::FromNetworkOrder(uint32_t(std::stoul(dest, nullptr, 16)));
      entry.destination = PIPSocket::Address::FromNetworkOrder(uint32_t(std::stoul(gateway, nullptr, 16)));
      entry.netMask = PIPSocket::Address::FromNetworkOrder(uint32_t(std::stoul(mask, nullptr, 16)));
      entry.metric = std::stol(metric);
    } catch (...) {
      continue;
    }
    table.push_back(entry);
  }
  return true;
}
} // namespace

bool PIPSocket::GetRouteTable(RouteTable& table) {
  table.clear();
  RouteTableReader reader;
  {
    std::lock_guard<std::mutex> lock(g_routeMutex);
    reader = g_routeReader;
  }
  // The reader is copied under the lock and run outside it. The table is cleared first, so it
  // holds only this call's result. The /proc reader fails only when the file cannot be opened.
  return reader ? reader(table) : ReadSystemRouteTable(table);
}

// Passing an empty reader restores reading /proc/net/route.
void PIPSocket::SetRouteTableReader(RouteTableReader reader) {
  std::lock_guard<std::mutex> lock(g_routeMutex);
  g_routeReader = std::move(reader);
}
