// Fixtures for the media channel's tests: PCM tones, their strongest
// frequency, and a channel owner that hands sent frames back for reading.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

#include "channel/ypp_channel.h"
#include "media/yrtp_frame.h"

namespace channeltest {

// The codecs the audio library serves.
inline const std::vector<unsigned> kUsable{1, 2, 20, 80, 81};

// `samples` of a sine at `freq` Hz, 16-bit little-endian, from sample `first`.
inline std::vector<uint8_t> Sine(double freq, double amplitude, uint32_t rate, uint32_t samples, uint32_t first = 0) {
  std::vector<uint8_t> bytes(samples * 2);
  for (uint32_t i = 0; i < samples; ++i) {
    const auto s = int16_t(std::lround(amplitude * std::sin(2 * std::numbers::pi * freq * (first + i) / rate)));
    std::memcpy(bytes.data() + 2 * i, &s, 2);
  }
  return bytes;
}

inline std::vector<double> Samples(const std::vector<uint8_t>& bytes) {
  std::vector<double> out(bytes.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    int16_t s;
    std::memcpy(&s, bytes.data() + 2 * i, 2);
    out[i] = s;
  }
  return out;
}

inline double Rms(const std::vector<double>& x) {
  double sum = 0;
  for (double v : x)
    sum += v * v;
  return x.empty() ? 0 : std::sqrt(sum / double(x.size()));
}

// Power at one frequency (Goertzel).
inline double PowerAt(const std::vector<double>& x, double freq, uint32_t rate) {
  const double c = 2 * std::cos(2 * std::numbers::pi * freq / rate);
  double s1 = 0, s2 = 0;
  for (double v : x) {
    const double s0 = v + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - c * s1 * s2;
}

// The strongest frequency on a 25 Hz grid between lo and hi.
inline double StrongestFrequency(const std::vector<double>& x, uint32_t rate, double lo, double hi) {
  double best = lo, bestPower = -1;
  for (double f = lo; f <= hi; f += 25) {
    const double p = PowerAt(x, f, rate);
    if (p > bestPower) {
      bestPower = p;
      best = f;
    }
  }
  return best;
}

// The session's part: keys waiting to go in-band, and the frames sent.
class RecordingOwner : public YPPChannel::Owner {
public:
  std::string TakeInbandDTMF() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_keys, std::string());
  }
  void SendFrame(const YRTPFrame& frame) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frames.push_back(frame);
  }
  void AddKeys(const std::string& keys) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_keys += keys;
  }
  std::vector<YRTPFrame> TakeFrames() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_frames, {});
  }

private:
  std::mutex m_mutex;
  std::string m_keys;
  std::vector<YRTPFrame> m_frames;
};

class RecordingCallback : public YPPChannel::YRTP_TR_Callback {
public:
  struct Call {
    int direction;
    unsigned codec;
    bool present;
  };
  void OnFrame(int direction, unsigned codec, const YRTPFrame* frame) override {
    calls.push_back({direction, codec, frame != nullptr});
  }
  std::vector<Call> calls;
};

} // namespace channeltest
