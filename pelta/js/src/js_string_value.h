// A text written as a single-quoted script string literal, so that host text
// (a value, a property name) enters a script as data and never as code.
#pragma once

#include <string>
#include <string_view>

namespace pelta::js::impl {

class JSStringValue {
public:
  explicit JSStringValue(std::string_view text);

  const std::string& str() const { return m_literal; }
  const char* c_str() const { return m_literal.c_str(); }

private:
  std::string m_literal;
};

} // namespace pelta::js::impl
