// Test helpers: sine input and the strongest frequency and energy of output.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

namespace speech_test {

// Samples are rounded to int16_t and stored in host byte order, two bytes each.
inline std::vector<uint8_t> SineBytes(double freq, double amplitude, uint32_t rate, uint32_t samples) {
  std::vector<uint8_t> bytes(samples * 2);
  for (uint32_t i = 0; i < samples; ++i) {
    const int16_t s = int16_t(std::lround(amplitude * std::sin(2 * std::numbers::pi * freq * i / rate)));
    std::memcpy(bytes.data() + 2 * i, &s, 2);
  }
  return bytes;
}

inline std::vector<double> ToSamples(const std::vector<uint8_t>& bytes, size_t skipSamples = 0) {
  std::vector<double> out;
  // The condition stops at the last whole sample, so an odd trailing byte is dropped.
  for (size_t i = skipSamples; 2 * i + 1 < bytes.size(); ++i) {
    int16_t s;
    std::memcpy(&s, bytes.data() + 2 * i, 2);
    out.push_back(s);
  }
  return out;
}

inline double Rms(const std::vector<double>& x) {
  double sum = 0;
  for (double v : x)
    sum += v * v;
  // An empty vector gives 0 instead of dividing by zero.
  return x.empty() ? 0 : std::sqrt(sum / x.size());
}

// Power at one frequency (Goertzel).
inline double PowerAt(const std::vector<double>& x, double freq, uint32_t rate) {
  // w is the tone's angle per sample, and c = 2cos(w) is the Goertzel recurrence coefficient.
  const double w = 2 * std::numbers::pi * freq / rate;
  const double c = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (double v : x) {
    const double s0 = v + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  // The squared magnitude at freq, from the last two states of the recurrence.
  return s1 * s1 + s2 * s2 - c * s1 * s2;
}

// The strongest frequency on a 10 Hz grid between lo and hi.
inline double StrongestFrequency(const std::vector<double>& x, uint32_t rate, double lo, double hi) {
  // bestPower starts at −1 so the first grid point always wins. With the strict > a tie keeps the
  // lower frequency.
  double best = lo, bestPower = -1;
  // Steps of 10 Hz; hi is included when it falls on the grid.
  for (double f = lo; f <= hi; f += 10) {
    const double p = PowerAt(x, f, rate);
    if (p > bestPower) {
      bestPower = p;
      best = f;
    }
  }
  return best;
}

} // namespace speech_test
