// The protocol's cipher and encodings over OpenSSL's MD5 and random source.
#include "protocol/ymp_cypher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>

namespace YMPCypher {

namespace {

// OpenSSL would otherwise free its state from an exit handler while pool
// threads that drew keys still hold per-thread state, which they free when
// they end later: a double free at exit. Without the handler the state just
// lives until the process ends.
void InitOpenSsl() {
  static const bool done = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
  (void)done;
}

constexpr uint32_t kDelta = 0x9E3779B9u;
constexpr uint32_t kDecryptSum = 0xC6EF3720u; // kDelta * 32
constexpr int kRounds = 32;
constexpr char kHexDigits[] = "0123456789abcdef";


int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

uint32_t LoadBE(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

void StoreBE(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

uint32_t LoadLE(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Blocks are independent, so several run their rounds side by side in the
// lanes of one vector of 32-bit words: 128 bits everywhere (SSE2 on every
// x86-64 machine), 256 bits where the processor has AVX2.
typedef uint32_t Lanes4 __attribute__((vector_size(16)));
#if defined(__x86_64__)
typedef uint32_t Lanes8 __attribute__((vector_size(32)));
#endif

template <class V>
[[gnu::always_inline]] inline void EncipherLanes(V& v0, V& v1, const uint32_t* k) {
  uint32_t sum = 0;
  for (int r = 0; r < kRounds; ++r) {
    sum += kDelta;
    v0 += ((v1 << 4) + k[0]) ^ (v1 + sum) ^ ((v1 >> 5) + k[1]);
    v1 += ((v0 << 4) + k[2]) ^ (v0 + sum) ^ ((v0 >> 5) + k[3]);
  }
}

template <class V>
[[gnu::always_inline]] inline void DecipherLanes(V& v0, V& v1, const uint32_t* k) {
  uint32_t sum = kDecryptSum;
  for (int r = 0; r < kRounds; ++r) {
    v1 -= ((v0 << 4) + k[2]) ^ (v0 + sum) ^ ((v0 >> 5) + k[3]);
    v0 -= ((v1 << 4) + k[0]) ^ (v1 + sum) ^ ((v1 >> 5) + k[1]);
    sum -= kDelta;
  }
}

// `blocks` whole 8-byte blocks a vector at a time; a last short group fills
// its unused lanes with zeros.
template <class V, bool kEncipher>
[[gnu::always_inline]] inline void RunBlocks(const uint8_t* in, size_t blocks, uint8_t* out, const uint32_t* k) {
  constexpr size_t kLanes = sizeof(V) / sizeof(uint32_t);
  for (size_t first = 0; first < blocks; first += kLanes) {
    const size_t count = std::min(kLanes, blocks - first);
    V v0 = {}, v1 = {};
    for (size_t lane = 0; lane < count; ++lane) {
      v0[lane] = LoadBE(in + 8 * (first + lane));
      v1[lane] = LoadBE(in + 8 * (first + lane) + 4);
    }
    if (kEncipher)
      EncipherLanes(v0, v1, k);
    else
      DecipherLanes(v0, v1, k);
    for (size_t lane = 0; lane < count; ++lane) {
      StoreBE(out + 8 * (first + lane), v0[lane]);
      StoreBE(out + 8 * (first + lane) + 4, v1[lane]);
    }
  }
}

template <bool kEncipher>
void RunBlocks128(const uint8_t* in, size_t blocks, uint8_t* out, const uint32_t* k) {
  RunBlocks<Lanes4, kEncipher>(in, blocks, out, k);
}

#if defined(__x86_64__)
template <bool kEncipher>
[[gnu::target("avx2")]] void RunBlocks256(const uint8_t* in, size_t blocks, uint8_t* out, const uint32_t* k) {
  RunBlocks<Lanes8, kEncipher>(in, blocks, out, k);
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

// Four blocks or fewer fill one 128-bit vector already.
constexpr size_t kWideFrom = 5;

template <bool kEncipher>
void RunAllBlocks(const uint8_t* in, size_t blocks, uint8_t* out, const uint32_t* k) {
#if defined(__x86_64__)
  if (blocks >= kWideFrom && HasAvx2())
    return RunBlocks256<kEncipher>(in, blocks, out, k);
#endif
  RunBlocks128<kEncipher>(in, blocks, out, k);
}


void Digest(const void* data, size_t length, uint8_t out[16]) {
  InitOpenSsl();
  unsigned int size = 0;
  static const uint8_t kEmpty = 0;
  // Only a crypto library stripped of MD5 can fail here; a zero digest then
  // makes both ends disagree, which the peer reports, rather than a crash.
  if (EVP_Digest(length ? data : &kEmpty, length, out, &size, EVP_md5(), nullptr) != 1 || size != 16)
    std::memset(out, 0, 16);
}

} // namespace

// ---- Hex ----

Hex::Hex(const void* data, size_t length) {
  const auto* p = static_cast<const uint8_t*>(data);
  resize(length * 2);
  for (size_t i = 0; i < length; ++i) {
    (*this)[2 * i] = kHexDigits[p[i] >> 4];
    (*this)[2 * i + 1] = kHexDigits[p[i] & 0x0F];
  }
}

Hex::Hex(const std::vector<uint8_t>& bytes) : Hex(bytes.data(), bytes.size()) {}

Hex::Hex(std::string_view text) : std::string(text) {}

std::vector<uint8_t> Hex::Decode() const {
  std::vector<uint8_t> out((size() + 1) / 2);
  size_t pos = 0;
  size_t o = 0;
  if (size() % 2 == 1) {
    int v = HexValue((*this)[0]);
    if (v < 0) return {};
    out[o++] = uint8_t(v);
    pos = 1;
  }
  for (; pos < size(); pos += 2) {
    int hi = HexValue((*this)[pos]);
    int lo = HexValue((*this)[pos + 1]);
    if (hi < 0 || lo < 0) return {};
    out[o++] = uint8_t((hi << 4) | lo);
  }
  return out;
}

// ---- TEA ----

TEA::TEA(const void* key, size_t length) { SetKey(key, length); }

TEA::TEA(const std::vector<uint8_t>& key) { SetKey(key.data(), key.size()); }

TEA::~TEA() {
  // Key material should not outlive the connection in freed memory.
  volatile uint8_t* p = reinterpret_cast<volatile uint8_t*>(m_k);
  for (size_t i = 0; i < sizeof(m_k); ++i) p[i] = 0;
  p = m_tailKey;
  for (size_t i = 0; i < sizeof(m_tailKey); ++i) p[i] = 0;
}

void TEA::SetKey(const void* key, size_t length) {
  if (key == nullptr || length == 0) {
    m_enabled = false;
    return;
  }
  uint8_t d[16];
  Digest(key, length, d);
  for (int i = 0; i < 4; ++i) m_k[i] = LoadLE(d + 4 * i);
  Digest(d, sizeof(d), m_tailKey);
  m_enabled = true;
}

void TEA::XorTail(const uint8_t* input, size_t length, uint8_t* output) const {
  size_t tail = length % 8;
  size_t start = length - tail;
  for (size_t i = 0; i < tail; ++i) {
    uint8_t index = m_tailKey[(length + i) % 16] % 16;
    output[start + i] = input[start + i] ^ m_tailKey[index];
  }
}

template <class Blocks>
void TEA::Apply(const void* input, size_t length, void* output, Blocks blocks) const {
  const auto* in = static_cast<const uint8_t*>(input);
  auto* out = static_cast<uint8_t*>(output);
  if (!m_enabled) {
    if (in != out && length) std::memmove(out, in, length);
    return;
  }
  blocks(in, length / 8, out);
  XorTail(in, length, out);
}

void TEA::Encrypt(const void* input, size_t length, void* output) const {
  Apply(input, length, output,
        [this](const uint8_t* in, size_t n, uint8_t* out) { RunAllBlocks<true>(in, n, out, m_k); });
}

void TEA::Decrypt(const void* input, size_t length, void* output) const {
  Apply(input, length, output,
        [this](const uint8_t* in, size_t n, uint8_t* out) { RunAllBlocks<false>(in, n, out, m_k); });
}

std::vector<uint8_t> TEA::Encrypt(const std::vector<uint8_t>& input) const {
  std::vector<uint8_t> out(input.size());
  Encrypt(input.data(), input.size(), out.data());
  return out;
}

std::vector<uint8_t> TEA::Decrypt(const std::vector<uint8_t>& input) const {
  std::vector<uint8_t> out(input.size());
  Decrypt(input.data(), input.size(), out.data());
  return out;
}

// ---- NR escape ----

NREncoder::NREncoder(const void* data, size_t length) {
  const auto* p = static_cast<const uint8_t*>(data);
  reserve(length + length / 8);
  for (size_t i = 0; i < length; ++i) {
    if (p[i] == 0) {
      append("_0", 2);
    } else if (p[i] == '_') {
      append("__", 2);
    } else {
      push_back(char(p[i]));
    }
  }
}

NREncoder::NREncoder(const std::vector<uint8_t>& bytes) : NREncoder(bytes.data(), bytes.size()) {}

NRDecoder::NRDecoder(std::string_view text) {
  reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '_' && i + 1 < text.size()) {
      if (text[i + 1] == '_') {
        push_back('_');
        ++i;
        continue;
      }
      if (text[i + 1] == '0') {
        push_back(0);
        ++i;
        continue;
      }
    }
    push_back(uint8_t(c));
  }
}

// ---- Random keys and digests ----

RandomKey::RandomKey(size_t n) : std::vector<uint8_t>(n) {
  if (n == 0) return;
  InitOpenSsl();
  if (n <= size_t(INT_MAX) && RAND_bytes(data(), int(n)) == 1) return;
  // The system source as a fallback; a zero key would be worse than a slow one.
  std::random_device device;
  for (auto& b : *this) b = uint8_t(device());
}

std::vector<uint8_t> MD5Bytes(const void* data, size_t length) {
  std::vector<uint8_t> digest(16);
  Digest(data, length, digest.data());
  return digest;
}

std::vector<uint8_t> MD5Bytes(const std::vector<uint8_t>& bytes) { return MD5Bytes(bytes.data(), bytes.size()); }

} // namespace YMPCypher
