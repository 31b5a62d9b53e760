// IPv4 addresses and what the host knows about its own network: name lookup,
// interface table (addresses and hardware addresses) and the route table.
// Address is a plain value; the lookups may be called from any thread, and
// GetHostAddress blocks for a name, so pumps never call it for one.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

struct in_addr;

class PIPSocket {
public:
  // An IPv4 address, held in network byte order. Default: the any-address.
  class Address {
  public:
    Address() = default;
    Address(uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4);
    explicit Address(const in_addr& addr);
    // From dotted text only (no lookup); the any-address when it does not parse.
    explicit Address(const std::string& dotted);

    static Address FromNetworkOrder(uint32_t value);
    static Address FromHostOrder(uint32_t value);
    static Address GetLoopback() { return Address(127, 0, 0, 1); }
    static Address GetAny() { return Address(); }

    // Dotted text into `out`; false (and `out` unchanged) when not dotted IPv4.
    static bool FromString(const std::string& dotted, Address& out);

    uint32_t GetNetworkOrder() const { return m_addr; }
    uint32_t GetHostOrder() const;
    uint8_t operator[](int index) const; // 0 is the first dotted byte

    bool IsAny() const { return m_addr == 0; }
    bool IsLoopback() const;
    bool IsBroadcast() const { return m_addr == 0xFFFFFFFFu; }
    // Neither any nor broadcast.
    bool IsValid() const { return !IsAny() && !IsBroadcast(); }

    std::string AsString() const;
    void ToInAddr(in_addr& out) const;

    bool operator==(const Address& other) const { return m_addr == other.m_addr; }
    bool operator!=(const Address& other) const { return m_addr != other.m_addr; }
    // Orders by the dotted bytes, first byte most significant.
    bool operator<(const Address& other) const { return GetHostOrder() < other.GetHostOrder(); }

  private:
    uint32_t m_addr = 0;
  };

  struct InterfaceEntry {
    std::string name;
    Address address;
    Address netMask;
    // Hardware address as upper-case hex pairs joined by "-"; empty when none.
    std::string macAddress;
  };
  using InterfaceTable = std::vector<InterfaceEntry>;

  struct RouteEntry {
    Address network;
    Address netMask;
    Address destination; // gateway; any-address for a directly attached net
    std::string interfaceName;
    long metric = 0;
  };
  using RouteTable = std::vector<RouteEntry>;
  using RouteTableReader = std::function<bool(RouteTable&)>;
  using HostLookup = std::function<bool(const std::string& hostName, Address& address)>;

  // A dotted address at once, else the operating system's resolver (blocking)
  // or the lookup installed with SetHostLookup.
  static bool GetHostAddress(const std::string& hostName, Address& address);
  // Installs a replacement for name lookups (tests: slow or held answers);
  // an empty function restores the system's resolver.
  static void SetHostLookup(HostLookup lookup);

  // IPv4 interfaces in the order the system lists them, each with the
  // hardware address of its link (interfaces without IPv4 address included
  // when they have a hardware address, with the any-address).
  static bool GetInterfaceTable(InterfaceTable& table);

  // The IPv4 route table; false when it cannot be read. Reads the system's
  // table unless a reader has been installed (tests), see SetRouteTableReader.
  static bool GetRouteTable(RouteTable& table);
  // Installs a replacement reader; an empty function restores the system's.
  static void SetRouteTableReader(RouteTableReader reader);
};

std::ostream& operator<<(std::ostream& out, const PIPSocket::Address& address);
