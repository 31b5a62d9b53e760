// Building the token and authentication addresses.
#include "login/auth_request.h"

#include <cctype>
#include <cstring>

#include "login/auth_sign.h"

namespace qel::login {
namespace {

// The scheme is prefixed to both the token address and the authentication address, so both go over
// plain HTTP.
constexpr const char* kScheme = "http://";
constexpr const char* kHexDigits = "0123456789ABCDEF";
// RFC 3986 query characters beyond the unreserved ones.
constexpr const char* kQueryMarks = "!$&'()*+,;=:@/?";

// The unreserved set of RFC 3986. Callers pass the byte as unsigned char, which std::isalnum needs
// for bytes of 0x80 and above.
bool IsUnreserved(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

// Writes the byte as two upper-case hex digits, high nibble first: for 0x2F, 0x2F >> 4 is 2 and
// 0x2F & 0x0F is 15, giving "%2F".
void AppendEscaped(std::string& out, unsigned char c) {
  out += '%';
  out += kHexDigits[c >> 4];
  out += kHexDigits[c & 0x0F];
}

} // namespace

std::string TokenAddress(const std::string& redirectServer) { return kScheme + redirectServer + kTokenPath; }

// Starts with the whole reply as the token and hasToken false, and keeps that unless there are
// exactly two newlines. For "abc\r\nxyz\n", first is 4 and second is 8, and there is no third
// newline. The token becomes "abc" once its "\r" is dropped, and extra becomes "xyz".
TokenReply ParseTokenReply(const std::string& reply) {
  TokenReply result;
  result.token = reply;
  const size_t first = reply.find('\n');
  // npos is carried through, so a reply with no newline skips the second search.
  const size_t second = first == std::string::npos ? first : reply.find('\n', first + 1);
  const bool threePieces = second != std::string::npos && reply.find('\n', second + 1) == std::string::npos;
  if (!threePieces)
    return result;
  result.token = reply.substr(0, first);
  if (const size_t cr = result.token.find('\r'); cr != std::string::npos)
    result.token.erase(cr, 1);
  result.hasToken = true;
  result.extra = reply.substr(first + 1, second - first - 1);
  return result;
}

// The sign covers the raw texts, while the query carries them percent-encoded. The token always
// goes into the query but enters the sign only when hasToken is set.
AuthRequest BuildAuthRequest(const std::string& redirectServer, const TokenReply& token, const std::string& account,
                             const std::string& agentNumber, const std::string& password) {
  AuthDictionary dictionary;
  if (token.hasToken)
    dictionary.emplace_back("token", token.token);
  dictionary.emplace_back("name", account);
  dictionary.emplace_back("ext", agentNumber);
  const std::string sign = ComputeAuthSign(dictionary, password);

  AuthRequest request;
  // The extra text always follows a final "&", so an empty extra leaves the query ending in "&".
  request.signedQuery = "?token=" + PercentEncode(token.token) + "&name=" + PercentEncode(account) +
                        "&ext=" + PercentEncode(agentNumber) + "&sign=" + PercentEncode(sign) + "&" +
                        EncodeQueryText(token.extra);
  request.address = kScheme + redirectServer + kAuthPath + request.signedQuery;
  return request;
}

std::string PercentEncode(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsUnreserved(c))
      out += ch;
    else
      AppendEscaped(out, c);
  }
  return out;
}

std::string EncodeQueryText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // A "%" passes unchanged only when two hex digits follow it: "%41" stays, but in "%4" or a
    // lone "%" the "%" becomes "%25".
    const bool escape = c == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                        std::isxdigit(static_cast<unsigned char>(text[i + 2]));
    // The NUL test is needed because std::strchr finds the terminator of kQueryMarks for a zero
    // byte; without it a NUL byte would pass unescaped.
    if (IsUnreserved(c) || escape || (c != '\0' && std::strchr(kQueryMarks, c)))
      out += text[i];
    else
      AppendEscaped(out, c);
  }
  return out;
}

} // namespace qel::login
