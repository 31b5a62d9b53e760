// How loud one frequency is in 16-bit samples (Goertzel): the amplitude of
// its sine, in sample units. For the far party, which tells how loud it
// hears the agent, and for the tests that listen to a call.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>

namespace peer {

inline double ToneAmplitude(const int16_t* samples, size_t count, double freq, uint32_t rate) {
  if (count == 0 || rate == 0)
    return 0;
  const double w = 2 * std::numbers::pi * freq / rate;
  const double c = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (size_t i = 0; i < count; ++i) {
    const double s0 = samples[i] + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
  return 2 * std::sqrt(std::max(0.0, power)) / double(count);
}

} // namespace peer
