// Fuzz target: the NR escape and hex text of binary values from the network.
// Decoding never grows the text, and escaping what was decoded decodes back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "protocol/ymp_cypher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  YMPCypher::NRDecoder decoded(text);
  if (decoded.size() > size) __builtin_trap();
  YMPCypher::NREncoder encoded(decoded);
  if (encoded.find('\0') != std::string::npos) __builtin_trap();
  if (!(YMPCypher::NRDecoder(encoded) == decoded)) __builtin_trap();

  std::vector<uint8_t> hex = YMPCypher::Hex(text).Decode();
  if (!hex.empty() && hex.size() != (size + 1) / 2) __builtin_trap();
  return 0;
}
