// Fixtures for the media channel's tests: PCM tones (the codec tests' tone
// analysis), and a channel owner and callback that record what they see.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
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

// Sound sent before a change of what a party sends that may still come out
// of the other's speaker after it: the jitter buffer at its longest (150 ms
// and a frame), the playback device's queue (8 buffers of 20 ms), a codec
// frame on each side and the capture buffer in hand make 420 ms; the rest is
// for a sender that a busy machine holds back while the speaker plays the
// gap. Counted in what the speaker plays, not in time: a busy machine delays
// that sound but does not make more of it.
constexpr uint32_t kInFlightMs = 600;

// Where a sound of `freqs` is heard in `x`: from the start of the first to
// the end of the last window of `window` samples in which their amplitudes
// add up to `level` (begin x.size() and end 0 when it never is).
struct Heard {
  size_t begin;
  size_t end;
};
inline Heard WhereHeard(const std::vector<double>& x, const std::vector<double>& freqs, double level, uint32_t rate,
                        size_t window) {
  Heard heard{x.size(), 0};
  for (size_t at = 0; at + window <= x.size(); at += window) {
    const std::vector<double> part(x.begin() + ptrdiff_t(at), x.begin() + ptrdiff_t(at + window));
    double sum = 0;
    for (double f : freqs)
      sum += Amplitude(part, f, rate);
    if (sum >= level)
      heard = {std::min(heard.begin, at), at + window};
  }
  return heard;
}

// Windows of 100 ms hold whole periods of every tone of these tests, so
// that none leaks into another's measure.
inline size_t ToneWindow(uint32_t rate) { return rate / 10; }

// `heard` is what a speaker played from the frame where what reaches it
// changed: the sound of `before` (ringback, a party's voice) ends within
// kInFlightMs of it and stays below `absent` from there on. Returns what
// the speaker played from there on.
inline std::vector<double> ExpectGoneWithin(const std::vector<double>& heard, const std::vector<double>& before,
                                            uint32_t rate, double present, double absent) {
  const size_t drained = std::min(heard.size(), size_t(rate) * kInFlightMs / 1000);
  const size_t beforeEnd = WhereHeard(heard, before, present, rate, ToneWindow(rate)).end;
  EXPECT_LE(beforeEnd, drained) << "the sound before heard for " << beforeEnd * 1000 / rate << " ms";
  const std::vector<double> after(heard.begin() + ptrdiff_t(drained), heard.end());
  double rest = 0;
  for (double f : before)
    rest += Amplitude(after, f, rate);
  EXPECT_LT(rest, absent);
  return after;
}

// As ExpectGoneWithin, and `tone` begins within kInFlightMs too, to be the
// strongest sound from there on, above `present`.
inline void ExpectSwitchedTo(const std::vector<double>& heard, const std::vector<double>& before, double tone,
                             uint32_t rate, double present, double absent) {
  const std::vector<double> after = ExpectGoneWithin(heard, before, rate, present, absent);
  const size_t toneBegin = WhereHeard(heard, {tone}, present, rate, ToneWindow(rate)).begin;
  EXPECT_LT(toneBegin, heard.size() - after.size()) << "the tone heard only from " << toneBegin * 1000 / rate << " ms";
  EXPECT_NEAR(StrongestFrequency(after, rate, 300, 3000), tone, 15);
  EXPECT_GT(Amplitude(after, tone, rate), present);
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
