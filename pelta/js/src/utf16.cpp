// UTF-8 <-> UTF-16 for script text, names and reports.
#include "utf16.h"

namespace pelta::js::impl {

namespace {
constexpr char32_t kReplacement = 0xFFFD;

// Example: U+1F600 less 0x10000 is 0xF600, giving the pair 0xD83D (0xD800 + 0x3D) and 0xDE00
// (0xDC00 + 0x200).
void Append16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(char16_t(c));
    return;
  }
  c -= 0x10000;
  out.push_back(char16_t(0xD800 + (c >> 10)));
  out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
}

// One to four bytes by range; its caller passes no value past 0x10FFFF.
void Append8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(char(c));
  } else if (c < 0x800) {
    out.push_back(char(0xC0 | (c >> 6)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(char(0xE0 | (c >> 12)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (c >> 18)));
    out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  }
}
} // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // A UTF-16 string never has more units than its UTF-8 form has bytes, so this is enough.
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = (unsigned char)text[i];
    if (lead < 0x80) {
      out.push_back(char16_t(lead));
      ++i;
      continue;
    }
    size_t extra = 0;
    char32_t c = 0;
    char32_t least = 0;
    // extra counts continuation bytes, c starts with the lead's payload bits, and least is the
    // smallest value that needs this length.
    if ((lead & 0xE0) == 0xC0) {
      extra = 1, c = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, c = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, c = lead & 0x07, least = 0x10000;
    } else {
      // A stray continuation byte or a lead of 0xF8 and above becomes one replacement for that
      // byte.
      out.push_back(char16_t(kReplacement));
      ++i;
      continue;
    }
    size_t n = 1;
    for (; n <= extra && i + n < text.size(); ++n) {
      const unsigned char b = (unsigned char)text[i + n];
      if ((b & 0xC0) != 0x80)
        break;
      c = (c << 6) | (b & 0x3F);
    }
    const bool whole = n == extra + 1;
    // Overlong forms, surrogates and values past U+10FFFF are not characters.
    if (!whole || c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
      out.push_back(char16_t(kReplacement));
    else
      Append16(out, c);
    // A sequence cut short skips only the bytes read: for E2 41 the loop stops at 0x41, one
    // replacement is written and 'A' is decoded next.
    i += n;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement; // a lone surrogate
    }
    Append8(out, c);
  }
  return out;
}

} // namespace pelta::js::impl
