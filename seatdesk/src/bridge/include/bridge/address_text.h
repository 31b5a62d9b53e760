// Address texts that arrive from the network ("a.b.c.d[:port]"), read
// without any name lookup, so a pump thread never blocks in a resolver.
// Pure functions.
#pragma once

#include <cstdint>
#include <string_view>

#include "network/ip_port.h"

enum class AddressText {
  e_numeric, // a dotted address (or "*"), parsed into the result
  e_name,    // a well-formed host name: only a lookup can tell the address
  e_invalid, // empty host or a bad port
};

// "host[:port]" with the rules of IPPort::Parse, minus the lookup: `result`
// is written only for e_numeric; a name goes whole to AsyncNameResolver.
AddressText ParseAddressText(std::string_view text, uint16_t defaultPort, IPPort& result);
