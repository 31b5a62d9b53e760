// GBK <-> UTF-8 through glibc's iconv, one converter pair per thread.
#include "protocol/ymp_text.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

namespace YMPText {

namespace {

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

bool IsAscii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

// Length of the UTF-8 sequence a byte starts (1 for stray or ASCII bytes).
size_t Utf8Length(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Bytes of the (possibly malformed) UTF-8 character at p: its lead byte and
// the continuation bytes that follow, at most what the lead announces.
size_t Utf8Span(const char* p, size_t left) {
  size_t want = std::min(left, Utf8Length(static_cast<unsigned char>(p[0])));
  size_t n = 1;
  while (n < want && (static_cast<unsigned char>(p[n]) & 0xC0) == 0x80) ++n;
  return n;
}

class Converter {
public:
  Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
  ~Converter() {
    if (Ok()) iconv_close(m_cd);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool Ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

  // Converts the whole input; `skip` says how many bytes an unconvertible
  // sequence at a position spans, `replacement` what stands for it.
  template <typename Skip>
  std::string Run(std::string_view input, std::string_view replacement, Skip skip) {
    iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
    std::string out;
    out.resize(input.size() * 2 + 16);
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    size_t used = 0;
    while (inLeft > 0) {
      char* dst = out.data() + used;
      size_t dstLeft = out.size() - used;
      size_t rc = iconv(m_cd, &in, &inLeft, &dst, &dstLeft);
      used = out.size() - dstLeft;
      if (rc != size_t(-1)) break;
      if (errno == E2BIG) {
        out.resize(out.size() * 2);
        continue;
      }
      // EILSEQ or EINVAL (input ends inside a character): replace and go on.
      size_t n = std::max<size_t>(1, std::min(inLeft, skip(in, inLeft)));
      in += n;
      inLeft -= n;
      if (out.size() - used < replacement.size()) out.resize(out.size() * 2 + replacement.size());
      out.replace(used, replacement.size(), replacement);
      used += replacement.size();
    }
    out.resize(used);
    return out;
  }

private:
  iconv_t m_cd;
};

} // namespace

std::string ToWire(std::string_view utf8) {
  utf8 = utf8.substr(0, utf8.find('\0'));
  if (IsAscii(utf8)) return std::string(utf8);
  thread_local Converter converter("GBK", "UTF-8");
  if (!converter.Ok()) {
    std::string out;
    for (size_t i = 0; i < utf8.size(); i += Utf8Span(utf8.data() + i, utf8.size() - i))
      out.push_back(static_cast<unsigned char>(utf8[i]) < 0x80 ? utf8[i] : '?');
    return out;
  }
  return converter.Run(utf8, "?", Utf8Span);
}

std::string FromWire(std::string_view gbk) {
  if (IsAscii(gbk)) return std::string(gbk);
  thread_local Converter converter("UTF-8", "GBK");
  if (!converter.Ok()) {
    std::string out;
    for (size_t i = 0; i < gbk.size(); ++i) {
      if (static_cast<unsigned char>(gbk[i]) < 0x80) {
        out.push_back(gbk[i]);
      } else {
        out.append(kReplacementUtf8);
        ++i;
      }
    }
    return out;
  }
  return converter.Run(gbk, kReplacementUtf8, [](const char*, size_t) { return size_t(1); });
}

std::string CutChars(std::string_view utf8, size_t n) {
  size_t pos = 0;
  for (size_t count = 0; count < n && pos < utf8.size(); ++count)
    pos += Utf8Span(utf8.data() + pos, utf8.size() - pos);
  return std::string(utf8.substr(0, pos));
}

} // namespace YMPText
