// The voice engine: frame size per rate, its fixed latency and fade-in, echo
// cancellation over a virtual loopback (speaker to microphone), noise
// suppression, flags, null windows; and the level control beneath it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "libspeech/alc.h"
#include "pelta/dsp/melisma.h"
#include "pelta/io/device.h"
#include "pelta/io/render.h"
#include "pelta/io/source.h"
#include "wave/virtual_backend.h"

using namespace pelta;
using namespace pelta::dsp;

namespace {

std::vector<int16_t> Tone(double hz, uint32_t rate, size_t n, double amp, size_t start = 0) {
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; ++i)
    v[i] = int16_t(std::lround(amp * 32767 * std::sin(2 * M_PI * hz * double(start + i) / rate)));
  return v;
}

std::vector<int16_t> Noise(size_t n, double amp, uint64_t start, uint32_t seed) {
  auto gen = wave::NoiseGenerator(amp, seed);
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; ++i)
    v[i] = int16_t(std::lround(gen(start + i, 16000) * 32767));
  return v;
}

Buffer Window(std::vector<int16_t>& v) {
  return Buffer(reinterpret_cast<uint8_t*>(v.data()), uint32_t(v.size() * 2));
}

double Energy(const std::vector<int16_t>& v, size_t from = 0, size_t to = SIZE_MAX) {
  double sum = 0;
  to = std::min(to, v.size());
  for (size_t i = from; i < to; ++i)
    sum += double(v[i]) * v[i];
  return sum / double(std::max<size_t>(1, to - from));
}

double Db(double energyRatio) { return 10 * std::log10(energyRatio); }

} // namespace

TEST(Melisma, RefusesZeroRateAndKeepsItsFormat) {
  EXPECT_EQ(IMelisma::New(0), nullptr);
  EXPECT_EQ(IMelisma::New(IMelisma::kMaxSampleRate + 1), nullptr);
  EXPECT_NE(IMelisma::New(IMelisma::kMaxSampleRate), nullptr);
  auto m = IMelisma::New(16000);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->GetFormat(), Format(16000, 16, 1));
  EXPECT_EQ(m->GetFlags(), 0u);
  m->SetFlags(7);
  EXPECT_EQ(m->GetFlags(), 7u);
}

TEST(Melisma, FrameSizePerRate) {
  // The output starts with one silent frame (the latency) and the first
  // processed frame is silenced by the fade-in: 4N bytes of zeros, then sound.
  struct Row { uint32_t rate, frame; };
  const Row rows[] = {{8000, 128}, {11025, 128}, {16000, 256}, {22050, 256}, {32000, 512}, {48000, 512}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.rate);
    auto m = IMelisma::New(r.rate);
    auto v = Tone(300, r.rate, 4 * r.frame + 1, 0.4);
    Buffer w = Window(v);
    m->Process(w, nullptr);
    EXPECT_EQ(w.len, 0u);
    size_t firstSound = v.size();
    for (size_t i = 0; i < v.size(); ++i)
      if (v[i] != 0) {
        firstSound = i;
        break;
      }
    EXPECT_GE(firstSound, 2 * r.frame);
    EXPECT_LT(firstSound, 3 * r.frame);
  }
}

TEST(Melisma, LatencyFrameAndFadeIn) {
  auto m = IMelisma::New(16000);
  std::vector<double> rms;
  for (int k = 0; k < 20; ++k) {
    auto v = Tone(500, 16000, 320, 0.5, size_t(k) * 320); // 640-byte windows
    Buffer w = Window(v);
    m->Process(w, nullptr);
    ASSERT_EQ(w.len, 0u);
    if (k == 0) {
      // 512 bytes of latency, then 128 of the silenced first frame.
      for (int16_t s : v)
        ASSERT_EQ(s, 0);
    }
    rms.push_back(std::sqrt(Energy(v)));
  }
  // Output frames of 256 samples: frame k (k >= 1) is scaled (k - 1) / 10.
  // In 320-sample windows: window 1 still holds the silent frame's end.
  EXPECT_LT(rms[1], rms[3]);
  EXPECT_LT(rms[3], rms[6]);
  EXPECT_LT(rms[6], rms[9]);
  EXPECT_NEAR(rms[15], rms[19], rms[19] * 0.1); // unchanged after the fade
  EXPECT_LT(rms[2], rms[19] * 0.35);
}

TEST(Melisma, NullWindowsAndFarEnd) {
  // A null far end acts as silence: two engines, one fed zeros.
  auto a = IMelisma::New(16000);
  auto b = IMelisma::New(16000);
  a->SetFlags(IMelisma::kEchoCancel);
  b->SetFlags(IMelisma::kEchoCancel);
  std::vector<int16_t> zeros(320, 0);
  for (int k = 0; k < 30; ++k) {
    auto va = Tone(700, 16000, 320, 0.3, size_t(k) * 320);
    auto vb = va;
    Buffer wa = Window(va), wb = Window(vb);
    a->Process(wa, nullptr);
    b->Process(wb, reinterpret_cast<const uint8_t*>(zeros.data()));
    ASSERT_EQ(va, vb) << k;
  }
  // A null microphone window is silence in and nothing out.
  Buffer none(nullptr, 640);
  a->Process(none, nullptr);
  EXPECT_EQ(none.len, 0u);
  EXPECT_EQ(none.data, nullptr);
  // An odd trailing byte is left in the window.
  std::vector<uint8_t> odd(641, 1);
  Buffer w(odd.data(), 641);
  a->Process(w, nullptr);
  EXPECT_EQ(w.len, 1u);
  EXPECT_EQ(odd[640], 1);
}

namespace {

// Plays far-end noise through a virtual speaker whose sound reaches the
// virtual microphone 30 ms later at 0.6 gain; the engine cleans what the
// microphone hears against what was played. Returns the output energy over
// the last two seconds (and the engine, for more frames).
double EchoRun(unsigned flags, std::shared_ptr<IMelisma>* keep = nullptr, int seconds = 8) {
  auto vb = wave::VirtualBackend::New(wave::VirtualBackend::Clock::Manual);
  vb->AddDevice(wave::Direction::Playback, "Speaker");
  vb->AddDevice(wave::Direction::Capture, "Mic");
  vb->SetLoopback("Speaker", "Mic", 30, 0.6);
  wave::SetBackend(vb);
  const Format f(16000, 16, 1);
  auto play = io::IDevice::New(false);
  auto cap = io::IDevice::New(true);
  EXPECT_TRUE(play->Open("Speaker", f, BufferParam(640, 4)));
  EXPECT_TRUE(cap->Open("Mic", f, BufferParam(640, 8)));
  auto out = std::dynamic_pointer_cast<io::IRender>(play);
  auto in = std::dynamic_pointer_cast<io::ISource>(cap);
  Buffer prime(nullptr, 0);
  in->Read(prime);

  auto engine = IMelisma::New(16000);
  engine->SetFlags(flags);
  const int frames = seconds * 50;
  double energy = 0;
  for (int k = 0; k < frames; ++k) {
    auto far = Noise(320, 0.25, uint64_t(k) * 320, 7);
    Buffer w = Window(far);
    EXPECT_TRUE(out->Write(w));
    vb->Advance(20);
    std::vector<int16_t> mic(320);
    Buffer r = Window(mic);
    EXPECT_TRUE(in->Read(r));
    Buffer m = Window(mic);
    engine->Process(m, reinterpret_cast<const uint8_t*>(far.data()));
    if (k >= frames - 100)
      energy += Energy(mic) / 100;
  }
  play->Close();
  cap->Close();
  wave::SetBackend(nullptr);
  if (keep)
    *keep = engine;
  return energy;
}

} // namespace

TEST(Melisma, EchoCancellationLowersTheResidualByTenDb) {
  const double without = EchoRun(0);
  const double with = EchoRun(IMelisma::kEchoCancel);
  ASSERT_GT(without, 1e5); // the echo is really there
  EXPECT_GE(Db(without / std::max(with, 1e-9)), 10.0)
      << "without " << without << " with " << with;
}

TEST(Melisma, EchoFlagKeepsOrRebuildsTheCanceller) {
  auto feed = [](IMelisma& m, int frames, int start) {
    double e = 0;
    for (int k = 0; k < frames; ++k) {
      // The far end and its echo (0.6 gain, 480 samples = 30 ms later).
      auto far = Noise(320, 0.25, uint64_t(start + k) * 320, 7);
      std::vector<int16_t> mic(320);
      auto earlier = Noise(320 + 480, 0.25, uint64_t(start + k) * 320 - 480, 7);
      for (size_t i = 0; i < 320; ++i)
        mic[i] = int16_t(0.6 * earlier[i]);
      Buffer w = Window(mic);
      m.Process(w, reinterpret_cast<const uint8_t*>(far.data()));
      e += Energy(mic) / frames;
    }
    return e;
  };
  auto m = IMelisma::New(16000);
  m->SetFlags(IMelisma::kEchoCancel);
  feed(*m, 300, 2);
  const double converged = feed(*m, 25, 302);
  m->SetFlags(IMelisma::kEchoCancel); // the same canceller: still converged
  const double kept = feed(*m, 25, 327);
  m->SetFlags(0);
  m->SetFlags(IMelisma::kEchoCancel); // a fresh canceller starts over
  const double rebuilt = feed(*m, 25, 352);
  EXPECT_LT(kept, converged * 4 + 1e3);
  EXPECT_GT(rebuilt, kept * 10);
}

TEST(Melisma, NoiseSuppressionLowersStationaryNoise) {
  auto run = [](unsigned flags) {
    auto m = IMelisma::New(16000);
    m->SetFlags(flags);
    double e = 0;
    for (int k = 0; k < 250; ++k) { // 5 s
      auto v = Noise(320, 0.1, uint64_t(k) * 320, 3);
      Buffer w = Window(v);
      m->Process(w, nullptr);
      if (k >= 150)
        e += Energy(v) / 100;
    }
    return e;
  };
  const double plain = run(0);
  const double suppressed = run(IMelisma::kNoiseSuppress);
  EXPECT_GE(Db(plain / std::max(suppressed, 1e-9)), 6.0)
      << "plain " << plain << " suppressed " << suppressed;
}

// The level control as first written, per sample in double with llround:
// the float form must stay within one step of it.
static std::vector<int16_t> DoubleALC(const std::vector<int16_t>& in) {
  const double maxGain = std::pow(10.0, 6.0 / 20.0), target = 32767.0 * std::pow(10.0, -6.0 / 20.0);
  double envelope = 0, gain = 1;
  std::vector<int16_t> out(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    const double mag = std::fabs(double(in[i]));
    envelope = mag > envelope ? mag : envelope * 0.9997;
    const double wanted = envelope > 100.0 ? std::clamp(target / envelope, 0.0, maxGain) : 1.0;
    gain += (wanted - gain) * (wanted < gain ? 0.01 : 0.0002);
    out[i] = int16_t(std::clamp<long long>(std::llround(double(in[i]) * gain), -32768, 32767));
  }
  return out;
}

TEST(ALC, FloatGainsMatchDoubleFormWithinOneStep) {
  // Speech-like: a voice of two partials under a syllable-rate level that
  // swings from near silence to near full scale, with pauses and noise.
  constexpr uint32_t kRate = 16000;
  std::vector<int16_t> in(8 * kRate);
  auto noise = wave::NoiseGenerator(0.01, 5);
  for (size_t i = 0; i < in.size(); ++i) {
    const double t = double(i) / kRate;
    const double syllable = std::max(0.0, std::sin(2 * M_PI * 4 * t)) * (0.2 + 0.75 * std::fabs(std::sin(2 * M_PI * 0.3 * t)));
    const bool pause = std::fmod(t, 2.0) > 1.6;
    const double voice = pause ? 0 : syllable * (0.6 * std::sin(2 * M_PI * 180 * t) + 0.35 * std::sin(2 * M_PI * 1230 * t));
    in[i] = int16_t(std::lround(std::clamp(voice + noise(i, kRate), -1.0, 1.0) * 32767));
  }
  const std::vector<int16_t> expected = DoubleALC(in);
  // Odd-sized calls, so block edges fall anywhere.
  auto alc = libspeech::IALC::New(6.0, 6.0);
  std::vector<int16_t> out(in.size());
  for (size_t at = 0; at < in.size();) {
    const size_t n = std::min<size_t>(in.size() - at, 333);
    alc->Process(in.data() + at, out.data() + at, unsigned(2 * n));
    at += n;
  }
  int worst = 0;
  for (size_t i = 0; i < in.size(); ++i)
    worst = std::max(worst, std::abs(int(out[i]) - int(expected[i])));
  EXPECT_LE(worst, 1);
  EXPECT_NE(out, in); // the signal did see gain
}

TEST(ALC, LiftsQuietSpeechHoldsLoudPeaksLeavesSilence) {
  struct Row { double amp; double minDb, maxDb; };
  // Quiet (-26 dBFS) is lifted by at most 6 dB; loud (-1 dBFS) is brought
  // down towards 6 dB below full scale; silence stays silence.
  const Row rows[] = {{0.05, 5.0, 6.1}, {0.9, -6.0, -3.0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.amp);
    auto alc = libspeech::IALC::New(6.0, 6.0);
    auto in = Tone(400, 16000, 32000, r.amp);
    std::vector<int16_t> out(in.size());
    alc->Process(in.data(), out.data(), unsigned(in.size() * 2));
    const double gainDb = Db(Energy(out, 24000) / Energy(in, 24000));
    EXPECT_GE(gainDb, r.minDb);
    EXPECT_LE(gainDb, r.maxDb);
  }
  auto alc = libspeech::IALC::New(6.0, 6.0);
  std::vector<int16_t> out(100, 5);
  alc->Process(nullptr, out.data(), 200);
  for (int16_t s : out)
    ASSERT_EQ(s, 0);
  // In place, unaligned.
  std::vector<uint8_t> raw(201, 0);
  raw[1] = 0x10;
  alc->Process(reinterpret_cast<const int16_t*>(raw.data() + 1),
               reinterpret_cast<int16_t*>(raw.data() + 1), 200);
  EXPECT_NE(raw[1], 0);
}
