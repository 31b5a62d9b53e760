// The authentication sign over the protocol's MD5 and hex text.
#include "login/auth_sign.h"

#include <array>
#include <cstdint>

#include "protocol/ymp_cypher.h"

namespace qel::login {
namespace {
constexpr size_t kDigestSize = 16;
}

// Each entry's MD5 is XORed into one 16-byte sign. The order of the entries therefore does not
// matter, and two identical entries cancel each other out.
std::string ComputeAuthSign(const AuthDictionary& dictionary, const std::string& password) {
  if (password.empty())
    return {};
  std::array<uint8_t, kDigestSize> sign{};
  std::string text;
  for (const auto& [key, value] : dictionary) {
    text.assign(key).append(password).append(value);
    const std::vector<uint8_t> digest = YMPCypher::MD5Bytes(text.data(), text.size());
    // Also bounded by the digest's size, so a shorter digest leaves the remaining sign bytes as
    // they were.
    for (size_t i = 0; i < kDigestSize && i < digest.size(); ++i)
      sign[i] ^= digest[i];
  }
  return YMPCypher::Hex(sign.data(), sign.size());
}

} // namespace qel::login
