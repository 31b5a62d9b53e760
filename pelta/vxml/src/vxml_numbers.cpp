// Reading counts and VoiceXML time designations.
#include "vxml_numbers.h"

#include <limits>

namespace pelta::vxml::impl {

namespace {

constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
constexpr uint64_t kMsPerSecond = 1000;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

uint32_t ParseTimeMs(std::string_view text) {
  size_t at = 0;
  uint64_t whole = 0;
  while (at < text.size() && IsDigit(text[at])) {
    whole = whole * 10 + uint64_t(text[at] - '0');
    if (whole > kMax)
      whole = kMax + 1; // stays saturated however many digits follow
    ++at;
  }
  const size_t digitsEnd = at;
  // A fraction, in thousandths: only milliseconds of a second count.
  uint64_t thousandths = 0;
  bool fraction = false;
  if (at < text.size() && text[at] == '.' && at > 0) {
    fraction = true;
    ++at;
    uint64_t scale = 100;
    while (at < text.size() && IsDigit(text[at])) {
      thousandths += uint64_t(text[at] - '0') * scale;
      scale /= 10;
      ++at;
    }
  }
  const std::string_view unit = text.substr(at);
  uint64_t ms = whole;
  if (digitsEnd == 0)
    ms = 0;
  else if (unit == "s")
    ms = whole * kMsPerSecond + thousandths;
  else if (unit == "ms" || (unit.empty() && !fraction))
    ms = whole;
  // Anything else keeps the leading digits.
  return ms > kMax ? uint32_t(kMax) : uint32_t(ms);
}

unsigned ReadCount(std::string_view text) {
  if (text.empty())
    return 1;
  unsigned count = 0;
  for (char c : text) {
    if (!IsDigit(c))
      break;
    count = count * 10 + unsigned(c - '0');
  }
  return count;
}

} // namespace pelta::vxml::impl
