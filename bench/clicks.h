// Clicks for the delay benchmarks: a tone burst at the start of every period
// played into a virtual microphone, and the starts of those bursts found in
// what a virtual speaker played, both timed on the virtual cards' one clock.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "wave/virtual_backend.h"

namespace benchclicks {

struct Clicks {
  double hz = 1000;
  double amplitude = 0.5;
  uint32_t periodMs = 1000;
  uint32_t lengthMs = 100;
};

// A microphone that clicks: the burst from each period's start, then silence.
inline wave::VirtualBackend::Generator Generator(const Clicks& clicks) {
  return [clicks](uint64_t frame, uint32_t rate) {
    const uint64_t ms = frame * 1000 / rate;
    if (ms % clicks.periodMs >= clicks.lengthMs)
      return 0.0;
    return clicks.amplitude * std::sin(2 * std::numbers::pi * clicks.hz * double(frame) / rate);
  };
}

// The starts of the far side's clicks in what a speaker played.
class ClickFinder {
public:
  // A click starts where a sample reaches `threshold` after `quietMs` below it.
  ClickFinder(uint32_t rate, uint32_t periodMs, int threshold, uint32_t quietMs)
      : m_rate(rate), m_periodMs(periodMs), m_threshold(threshold), m_quietFrames(uint64_t(quietMs) * rate / 1000) {}

  // `pcm` (16-bit mono) ends with frame `endFrame` (exclusive); adds each
  // click's delay in ms from its period's start to where it was heard.
  void Scan(const std::vector<uint8_t>& pcm, uint64_t endFrame, std::vector<double>& delays) {
    const uint64_t frames = pcm.size() / 2;
    const uint64_t first = endFrame - frames;
    for (uint64_t i = 0; i < frames; ++i) {
      const int sample = int16_t(pcm[2 * i] | pcm[2 * i + 1] << 8);
      const uint64_t frame = first + i;
      if (std::abs(sample) < m_threshold)
        continue;
      if (frame - m_lastLoud > m_quietFrames) {
        const double heardMs = double(frame) * 1000 / m_rate;
        delays.push_back(std::fmod(heardMs, double(m_periodMs)));
      }
      m_lastLoud = frame;
    }
  }

private:
  const uint32_t m_rate;
  const uint32_t m_periodMs;
  const int m_threshold;
  const uint64_t m_quietFrames;
  uint64_t m_lastLoud = 0;
};

} // namespace benchclicks
