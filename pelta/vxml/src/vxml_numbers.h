// Numbers read from attribute text: counts and VoiceXML time designations
// ("5s", "250ms", "1.5s") in milliseconds.
#pragma once

#include <cstdint>
#include <string_view>

namespace pelta::vxml::impl {

// "Ns" and "Nms" (N may have a fraction) and a bare number are read as such;
// any other text by its leading decimal digits (none: 0). Saturates at the
// largest 32-bit value.
uint32_t ParseTimeMs(std::string_view text);

// The leading decimal digits (none: 0; an empty text: 1), as a count.
unsigned ReadCount(std::string_view text);

} // namespace pelta::vxml::impl
