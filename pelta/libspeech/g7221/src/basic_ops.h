// The 16/32-bit saturating integer operations the codec is defined in. Every
// one of them must round and saturate exactly so, or the bitstream and the
// decoded samples drift from the standard's. Pure functions.
#pragma once

#include <algorithm>
#include <cstdint>

namespace libspeech::impl::ops {

constexpr int16_t sat16(int64_t x)
{
  return static_cast<int16_t>(std::clamp<int64_t>(x, INT16_MIN, INT16_MAX));
}

constexpr int32_t sat32(int64_t x)
{
  return static_cast<int32_t>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX));
}

// Keeps the low 16 bits, where the standard truncates instead of saturating.
constexpr int16_t wrap16(int64_t x)
{
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(x) & 0xFFFFu));
}

constexpr int16_t add16(int16_t a, int16_t b) { return sat16(int32_t{a} + b); }
constexpr int16_t neg16(int16_t a) { return sat16(-int32_t{a}); }
constexpr int16_t abs16(int16_t a) { return sat16(a < 0 ? -int32_t{a} : int32_t{a}); }

constexpr int16_t shl16(int16_t a, int n);

constexpr int16_t shr16(int16_t a, int n)
{
  if (n < 0)
    return shl16(a, -n);
  return static_cast<int16_t>(a >> std::min(n, 15));
}

constexpr int16_t shl16(int16_t a, int n)
{
  if (n < 0)
    return shr16(a, -n);
  return sat16(int64_t{a} * (int64_t{1} << std::min(n, 31)));
}

constexpr int16_t mulq15(int16_t a, int16_t b) { return sat16((int32_t{a} * b) >> 15); }

// Multiply-accumulate with the product doubled; both the product and the sum saturate.
constexpr int32_t mac(int32_t acc, int16_t a, int16_t b)
{
  return sat32(int64_t{acc} + sat32(2 * int64_t{a} * b));
}

constexpr int16_t rnd16(int32_t x) { return static_cast<int16_t>(sat32(int64_t{x} + 32768) >> 16); }

constexpr int32_t lshl(int32_t x, int n) { return sat32(int64_t{x} * (int64_t{1} << n)); }

// Left shifts that bring 0 < a <= 32767 into 16384..32767; 0 for a == 0.
constexpr int norm(int16_t a)
{
  if (a <= 0)
    return 0;
  int n = 0;
  while (a < 16384) {
    a = static_cast<int16_t>(a << 1);
    ++n;
  }
  return n;
}

} // namespace libspeech::impl::ops
