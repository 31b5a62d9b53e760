// Test helpers for key tones: the standard DTMF pairs written out here, and
// the strength of one frequency in 16-bit mono PCM (Goertzel), so a recorded
// tone can be told by its frequencies.
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace toneprobe {

// The keypad's frequency pair (low, high) in Hz.
inline std::pair<double, double> DtmfPair(wchar_t key) {
  static const double kLow[] = {697, 770, 852, 941};
  static const double kHigh[] = {1209, 1336, 1477};
  const wchar_t* const kRows = L"123456789*0#";
  for (int i = 0; i < 12; ++i)
    if (kRows[i] == key)
      return {kLow[i / 3], kHigh[i % 3]};
  return {0, 0};
}

inline std::vector<int16_t> Samples(const std::vector<uint8_t>& bytes) {
  std::vector<int16_t> out(bytes.size() / 2);
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = int16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return out;
}

// Mean power of `hz` over the samples, relative to full scale.
inline double Power(const std::vector<int16_t>& samples, double hz, double rate) {
  if (samples.empty())
    return 0;
  const double w = 2 * M_PI * hz / rate, coeff = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (int16_t x : samples) {
    const double s0 = x / 32768.0 + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double n = double(samples.size());
  return (s1 * s1 + s2 * s2 - coeff * s1 * s2) / (n * n);
}

// The samples that are not silence, counted.
inline size_t Audible(const std::vector<int16_t>& samples) {
  size_t n = 0;
  for (int16_t x : samples)
    n += x != 0;
  return n;
}

// True when the tone holds the key's pair 60 Hz lower and not the pair itself.
inline bool IsLoweredPair(const std::vector<int16_t>& samples, wchar_t key, double rate) {
  const auto [low, high] = DtmfPair(key);
  const double lowered = std::min(Power(samples, low - 60, rate), Power(samples, high - 60, rate));
  const double plain = std::max(Power(samples, low, rate), Power(samples, high, rate));
  return lowered > 0.01 && lowered > 20 * plain;
}

} // namespace toneprobe
