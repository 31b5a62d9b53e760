// Fixtures for the media channel's tests: PCM tones (the codec tests' tone
// analysis), and a channel owner and callback that record what they see.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "channel/ypp_channel.h"
#include "media/yrtp_frame.h"
#include "tone_analysis.h"

namespace channeltest {

// The codecs the audio library serves.
inline const std::vector<unsigned> kUsable{1, 2, 20, 80, 81};

using speech_test::PowerAt;
using speech_test::Rms;
using speech_test::StrongestFrequency;

// `samples` of a sine at `freq` Hz, 16-bit little-endian, from sample `first`.
inline std::vector<uint8_t> Sine(double freq, double amplitude, uint32_t rate, uint32_t samples, uint32_t first = 0) {
  const std::vector<uint8_t> all = speech_test::SineBytes(freq, amplitude, rate, first + samples);
  return std::vector<uint8_t>(all.end() - long(samples) * 2, all.end());
}

inline std::vector<double> Samples(const std::vector<uint8_t>& bytes) { return speech_test::ToSamples(bytes); }
// Amplitude of the `freq` component of `x` at `rate` (Goertzel).
inline double Amplitude(const std::vector<double>& x, double freq, uint32_t rate) {
  if (x.empty())
    return 0;
  return 2 * std::sqrt(std::max(0.0, PowerAt(x, freq, rate))) / double(x.size());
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
