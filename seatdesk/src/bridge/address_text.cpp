// Address texts parsed without lookups.
#include "bridge/address_text.h"

#include <charconv>
#include <string>

AddressText ParseAddressText(std::string_view text, uint16_t defaultPort, IPPort& result) {
  const size_t colon = text.find(':');
  const std::string host(text.substr(0, colon));
  uint16_t port = defaultPort;
  if (colon != std::string_view::npos) {
    std::string_view digits = text.substr(colon + 1);
    unsigned value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || value > 65535)
      return AddressText::e_invalid;
    port = uint16_t(value);
  }
  if (host.empty())
    return AddressText::e_invalid;
  if (host == "*") {
    result = IPPort(PIPSocket::Address::GetAny(), port);
    return AddressText::e_numeric;
  }
  PIPSocket::Address address;
  if (!PIPSocket::Address::FromString(host, address))
    return AddressText::e_name;
  result = IPPort(address, port);
  return AddressText::e_numeric;
}
