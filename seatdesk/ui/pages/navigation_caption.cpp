// Navigation link captions.
#include "pages/navigation_caption.h"

namespace ui {

namespace {

// The characters that would end the address or the tag early.
std::string EscapeAddress(const std::string& address) {
  std::string escaped;
  escaped.reserve(address.size());
  for (const char c : address) {
    switch (c) {
    case '"':
      escaped += "%22";
      break;
    case '[':
      escaped += "%5B";
      break;
    case ']':
      escaped += "%5D";
      break;
    default:
      escaped += c;
    }
  }
  return escaped;
}

} // namespace

std::string NavigationCaption(const std::string& address, const std::string& title) {
  // A link without an address would take the title as its address.
  if (address.empty())
    return title;
  return "[url=\"" + EscapeAddress(address) + "\"," + title + "]" + title + "[/url]";
}

} // namespace ui
