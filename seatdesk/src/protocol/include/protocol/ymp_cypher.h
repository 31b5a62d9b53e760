// YMPCypher: the signalling protocol's cipher (a TEA variant), the escape that
// carries binary values inside text signals, hex text and MD5 digests.
// Value types without locks: a TEA object belongs to one connection or media
// socket and is used under its owner's locking; RandomKey is safe anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace YMPCypher {

// Lower-case hex text of a byte string ("00ab7f"), or a text taken as is.
class Hex : public std::string {
public:
  Hex() = default;
  Hex(const void* data, size_t length);
  explicit Hex(const std::vector<uint8_t>& bytes);
  explicit Hex(std::string_view text);

  // Bytes of the text: (length + 1) / 2 of them; an odd length makes the
  // first character alone the first byte. Any character that is not a hex
  // digit (either case) anywhere gives an empty result.
  std::vector<uint8_t> Decode() const;
};

// The protocol's TEA: block key = the four little-endian words of MD5(key),
// 8-byte blocks big-endian with 32 rounds, and a tail shorter than 8 bytes
// XORed with a pad drawn from MD5(MD5(key)) that depends on the whole length.
// Built without a key (or keyed with nothing) it copies its input unchanged.
// Enciphering keeps the length; output may be the input (in place).
class TEA {
public:
  TEA() = default;
  TEA(const void* key, size_t length);
  explicit TEA(const std::vector<uint8_t>& key);
  ~TEA();

  // Re-keys; a length of 0 (or a null key) disables the cipher.
  void SetKey(const void* key, size_t length);
  void SetKey(const std::vector<uint8_t>& key) { SetKey(key.data(), key.size()); }
  bool IsEnabled() const { return m_enabled; }

  void Encrypt(const void* input, size_t length, void* output) const;
  void Decrypt(const void* input, size_t length, void* output) const;
  std::vector<uint8_t> Encrypt(const std::vector<uint8_t>& input) const;
  std::vector<uint8_t> Decrypt(const std::vector<uint8_t>& input) const;

private:
  // Copies when disabled; otherwise runs `blocks` on the whole 8-byte blocks
  // (several at a time) and XORs the tail.
  template <class Blocks>
  void Apply(const void* input, size_t length, void* output, Blocks blocks) const;
  void XorTail(const uint8_t* input, size_t length, uint8_t* output) const;

  uint32_t m_k[4] = {0, 0, 0, 0};
  uint8_t m_tailKey[16] = {};
  bool m_enabled = false;
};

// Escape for binary element values: 0x00 -> "_0", "_" -> "__", other bytes
// copied. The text never holds a NUL, so it can stand inside a signal.
class NREncoder : public std::string {
public:
  NREncoder(const void* data, size_t length);
  explicit NREncoder(const std::vector<uint8_t>& bytes);
};

// The inverse: "__" -> "_", "_0" -> 0x00; a "_" before anything else or at
// the end stays a "_". Reads exactly the bytes given, never past them.
class NRDecoder : public std::vector<uint8_t> {
public:
  explicit NRDecoder(std::string_view text);
};

// n bytes from the process's cryptographic generator (thread-safe).
class RandomKey : public std::vector<uint8_t> {
public:
  explicit RandomKey(size_t n);
};

// The 16-byte MD5 digest of a byte string. Functions rather than a byte
// array type, so that MD5Bytes(MD5Bytes(x)) digests twice instead of copying.
std::vector<uint8_t> MD5Bytes(const void* data, size_t length);
std::vector<uint8_t> MD5Bytes(const std::vector<uint8_t>& bytes);

} // namespace YMPCypher
