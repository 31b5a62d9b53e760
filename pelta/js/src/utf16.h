// Text between the binding's UTF-8 and the engine's UTF-16. Malformed input
// becomes U+FFFD instead of failing, so no text is ever refused.
#pragma once

#include <string>
#include <string_view>

namespace pelta::js::impl {

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

} // namespace pelta::js::impl
