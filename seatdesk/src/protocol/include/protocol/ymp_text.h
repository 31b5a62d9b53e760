// Text at the protocol boundary: the wire carries the double-byte code page
// GBK, the program works in UTF-8. Pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace YMPText {

// UTF-8 to GBK. A character GBK cannot hold, or a malformed sequence,
// becomes "?"; a NUL ends the text (a wire value cannot hold one).
std::string ToWire(std::string_view utf8);

// GBK to UTF-8. A byte sequence that is not GBK becomes U+FFFD.
std::string FromWire(std::string_view gbk);

// The first n characters of a UTF-8 text. A character is what GBK counts
// as one (one or two bytes there), so a name cut here fits the wire limit;
// a character is never split unless the text itself ends inside it.
std::string CutChars(std::string_view utf8, size_t n);

} // namespace YMPText
