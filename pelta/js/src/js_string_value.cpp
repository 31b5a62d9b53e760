// Script string literals from host text.
#include "js_string_value.h"

namespace pelta::js::impl {

namespace {
// U+2028 and U+2029 in UTF-8: line terminators to the script parser.
constexpr std::string_view kLineSeparator = "\xE2\x80\xA8";
constexpr std::string_view kParagraphSeparator = "\xE2\x80\xA9";
} // namespace

// Backslash and quote are escaped, and so is every line terminator: a raw
// one inside a quoted literal is a syntax error.
JSStringValue::JSStringValue(std::string_view text) {
  m_literal.reserve(text.size() + 2);
  m_literal.push_back('\'');
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      m_literal += "\\\\";
    } else if (c == '\'') {
      m_literal += "\\'";
    } else if (c == '\r') {
      m_literal += "\\r";
    } else if (c == '\n') {
      m_literal += "\\n";
    } else if (text.substr(i, 3) == kLineSeparator) {
      m_literal += "\\u2028";
      i += 2;
    } else if (text.substr(i, 3) == kParagraphSeparator) {
      m_literal += "\\u2029";
      i += 2;
    } else {
      m_literal.push_back(c);
    }
  }
  m_literal.push_back('\'');
}

} // namespace pelta::js::impl
