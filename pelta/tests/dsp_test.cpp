// Resampler, pass filter and sample mixers.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "pelta/dsp/pass_filter.h"
#include "pelta/dsp/resampler.h"
#include "pelta/dsp/sample_mix.h"
#include "runtime/trace.h"

using namespace pelta;
using namespace pelta::dsp;

namespace {

// n samples of a sine at hz, sampled at rate, with peak amp, rounded. Its RMS is amp divided by
// the square root of 2, about 7071 for the default amplitude, which the checks below compare
// against.
std::vector<int16_t> Tone(double hz, uint32_t rate, size_t n, double amp = 10000) {
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; ++i)
    v[i] = int16_t(std::lround(amp * std::sin(2 * M_PI * hz * double(i) / rate)));
  return v;
}

// Views 16-bit samples as a byte window of twice their count.
Buffer Window(std::vector<int16_t>& v) {
  return Buffer(reinterpret_cast<uint8_t*>(v.data()), uint32_t(v.size() * 2));
}

// Frequency from the count of rising zero crossings over a span.
double Frequency(const std::vector<int16_t>& v, size_t from, uint32_t rate) {
  // Counts (crossings - 1) cycles between the first and the last rising crossing. For example, 11
  // crossings 160 samples apart at 16000 Hz give 10 * 16000 / 160 = 1000 Hz. Fewer than two
  // crossings give 0.
  size_t crossings = 0, first = 0, last = 0;
  for (size_t i = from + 1; i < v.size(); ++i)
    if (v[i - 1] < 0 && v[i] >= 0) {
      if (!crossings)
        first = i;
      last = i;
      ++crossings;
    }
  return crossings > 1 ? double(crossings - 1) * rate / double(last - first) : 0;
}

// RMS from index from to the end, so the first samples, where the filter is still settling, are
// left out. from must be below v.size().
double Rms(const std::vector<int16_t>& v, size_t from) {
  double sum = 0;
  for (size_t i = from; i < v.size(); ++i)
    sum += double(v[i]) * v[i];
  return std::sqrt(sum / double(v.size() - from));
}

} // namespace

// Asked for quality 15, the resampler reports 10. Before SetRate its ratio is 1 to 1. SetRate
// returns 0 on success and a nonzero value when it refuses.
TEST(Resampler, QualityAndChannels) {
  auto r = IResampler::New(1, 15);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->GetQuality(), 10u);
  EXPECT_EQ(r->GetChannels(), 1u);
  unsigned in = 0, out = 0;
  r->GetRate(in, out);
  EXPECT_EQ(in, 1u);
  EXPECT_EQ(out, 1u);
  EXPECT_EQ(IResampler::New(0, 3), nullptr); // no channels: refused
  EXPECT_NE(r->SetRate(0, 8000), 0);          // a zero rate is refused
  EXPECT_EQ(r->SetRate(1920, 640), 0);
  r->GetRate(in, out);
  EXPECT_EQ(in, 1920u);
  EXPECT_EQ(out, 640u);
}

// The rates given are the frame byte counts themselves, for example 1920 to 320, a 6 to 1 ratio.
// Over 50 frames each call must use all of its input and fill all of its output, with no remainder
// carried from frame to frame.
TEST(Resampler, ExactCountsPerFrame) {
  // 20 ms frames as the full-duplex device converts them, by byte counts.
  struct Row { unsigned inBytes, outBytes; };
  const Row rows[] = {{1920, 320}, {1920, 640}, {640, 320}, {320, 1920}, {640, 1920}, {320, 640}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.inBytes << " -> " << r.outBytes);
    auto rs = IResampler::New(1, 3);
    ASSERT_EQ(rs->SetRate(r.inBytes, r.outBytes), 0);
    std::vector<uint8_t> in(r.inBytes), out(r.outBytes);
    for (int frame = 0; frame < 50; ++frame) {
      Buffer i(in.data(), r.inBytes);
      Buffer o(out.data(), r.outBytes);
      rs->Process(i, o);
      ASSERT_EQ(i.len, 0u) << frame;
      ASSERT_EQ(o.len, 0u) << frame;
    }
  }
}

TEST(Resampler, SmallOutputConsumesOnlyWhatFits) {
  auto rs = IResampler::New(1, 3);
  rs->SetRate(6, 1);
  std::vector<uint8_t> in(1920), out(100);
  Buffer i(in.data(), 1920);
  Buffer o(out.data(), 100); // 50 samples out need 300 in
  rs->Process(i, o);
  EXPECT_EQ(o.len, 0u);
  // 300 input samples are 600 bytes, so 1320 of the 1920 bytes stay unread.
  EXPECT_EQ(i.len, 1920u - 600u);
}

// Half a second goes in and half a second comes out. The first 50 ms of output, r.to / 20 samples,
// are skipped before measuring. The frequency must be within 1 % and the RMS within 500 of the
// input's.
TEST(Resampler, ToneKeepsItsFrequency) {
  struct Row { uint32_t from, to; double hz; };
  const Row rows[] = {{48000, 16000, 1000}, {48000, 8000, 440}, {16000, 8000, 700},
                      {8000, 48000, 1000}, {16000, 48000, 300}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.from << " -> " << r.to);
    auto rs = IResampler::New(1, 3);
    rs->SetRate(r.from, r.to);
    auto in = Tone(r.hz, r.from, r.from / 2); // half a second
    std::vector<int16_t> out(r.to / 2);
    Buffer i = Window(in);
    Buffer o = Window(out);
    rs->Process(i, o);
    EXPECT_EQ(o.len, 0u);
    EXPECT_NEAR(Frequency(out, r.to / 20, r.to), r.hz, r.hz * 0.01);
    EXPECT_NEAR(Rms(out, r.to / 20), 10000 / std::sqrt(2.0), 500);
  }
}

// At 3 to 1, a null window of 960 bytes (480 samples) stands for silence and yields 160 zero
// samples, overwriting the 1234s.
TEST(Resampler, NullWindows) {
  auto rs = IResampler::New(1, 3);
  rs->SetRate(3, 1);
  std::vector<int16_t> out(160, 1234);
  Buffer i(nullptr, 960);
  Buffer o = Window(out);
  rs->Process(i, o); // silence in
  EXPECT_EQ(i.len, 0u);
  EXPECT_EQ(o.len, 0u);
  for (int16_t s : out)
    ASSERT_EQ(s, 0);
  auto in = Tone(100, 48000, 48000);
  Buffer i2 = Window(in);
  // 48000 samples in at 3 to 1 make 16000 out, 32000 bytes, so both windows must be used up even
  // though the output goes nowhere.
  Buffer discard(nullptr, 16000 * 2); // output nobody keeps
  rs->Process(i2, discard);
  EXPECT_EQ(i2.len, 0u);
  EXPECT_EQ(discard.len, 0u);
}

// The samples are interleaved left and right. At 2 to 1, 1600 frames become 800, and frame 700
// lies well past the start-up transient.
TEST(Resampler, Stereo) {
  auto rs = IResampler::New(2, 5);
  rs->SetRate(2, 1);
  std::vector<int16_t> in(2 * 1600), out(2 * 800);
  for (size_t i = 0; i < 1600; ++i) {
    in[2 * i] = 8000;
    in[2 * i + 1] = -8000;
  }
  Buffer i = Window(in);
  Buffer o = Window(out);
  rs->Process(i, o);
  EXPECT_EQ(o.len, 0u);
  EXPECT_NEAR(out[2 * 700], 8000, 100);     // channels stay apart
  EXPECT_NEAR(out[2 * 700 + 1], -8000, 100);
}

TEST(PassFilter, RefusesFormatsWithoutRateOrChannels) {
  EXPECT_EQ(IPassFilter::New(IPassFilter::e_lowPass, Format(0, 16, 1), 1000), nullptr);
  EXPECT_EQ(IPassFilter::New(IPassFilter::e_lowPass, Format(8000, 16, 0), 1000), nullptr);
  auto f = IPassFilter::New(IPassFilter::e_highPass, Format(8000, 16, 1), 300);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetKind(), IPassFilter::e_highPass);
  EXPECT_EQ(f->GetCutoff(), 300u);
  EXPECT_EQ(f->GetFormat(), Format(8000, 16, 1));
}

// y[n] = b0*x[n] + b1*x[n-1] + b2*x[n-2] - a1*y[n-1] - a2*y[n-2], where b2 equals b0 and x is a
// single 10000 impulse. Each expected value is truncated as int() does, and the truncated outputs
// are fed back. For example, y0 = int(0.1081941876 * 10000) = 1081.
TEST(PassFilter, ImpulseResponseFollowsTheCoefficients) {
  // 1 kHz at 8 kHz: w0 = pi/4, c = s = 0.7071067812, a0 = 1.3535533906.
  const double b0lp = 0.1081941876, b1lp = 0.2163883751, a1 = -1.0448154999, a2 = 0.4775922501;
  const double b0hp = 0.6306019375, b1hp = -1.2612038750;
  struct Row { IPassFilter::E_Type kind; double b0, b1; };
  for (const Row& r : {Row{IPassFilter::e_lowPass, b0lp, b1lp}, Row{IPassFilter::e_highPass, b0hp, b1hp}}) {
    SCOPED_TRACE(int(r.kind));
    auto f = IPassFilter::New(r.kind, Format(8000, 16, 1), 1000);
    std::vector<int16_t> v(4, 0);
    v[0] = 10000;
    Buffer w = Window(v);
    f->Process(w);
    EXPECT_EQ(w.len, 0u);
    const int y0 = int(r.b0 * 10000);
    // At n = 1, x[1] is 0 and y[-1] is 0, so only b1*x[0] and the feedback from y0 remain.
    const int y1 = int(r.b1 * 10000 - a1 * y0);
    // At n = 2, x[0] enters through b2, which is the same as b0.
    const int y2 = int(r.b0 * 10000 - a1 * y1 - a2 * y0);
    EXPECT_EQ(v[0], y0);
    EXPECT_EQ(v[1], y1);
    EXPECT_EQ(v[2], y2);
  }
}

// After the first 800 samples (100 ms), a tone in the pass band must keep over 0.8 of its RMS and
// one in the stop band less than 0.1.
TEST(PassFilter, PassesAndStops) {
  struct Row { IPassFilter::E_Type kind; double hz; bool passes; };
  const Row rows[] = {{IPassFilter::e_lowPass, 200, true},   {IPassFilter::e_lowPass, 3500, false},
                      {IPassFilter::e_highPass, 3000, true}, {IPassFilter::e_highPass, 100, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << int(r.kind) << " " << r.hz);
    auto f = IPassFilter::New(r.kind, Format(8000, 16, 1), 1000);
    auto v = Tone(r.hz, 8000, 8000);
    // In pieces of odd sizes: the state carries over between calls.
    size_t done = 0;
    // Piece sizes run 1, 4, 13, 40, 121, 364, 96, and so on, cut short at the end of the tone.
    for (size_t piece = 1; done < v.size(); piece = piece * 3 % 997 + 1) {
      const size_t n = std::min(piece, v.size() - done);
      Buffer w(reinterpret_cast<uint8_t*>(v.data() + done), uint32_t(n * 2));
      f->Process(w);
      done += n;
    }
    const double gain = Rms(v, 800) / (10000 / std::sqrt(2.0));
    if (r.passes)
      EXPECT_GT(gain, 0.8);
    else
      EXPECT_LT(gain, 0.1);
  }
}

TEST(PassFilter, LimitsAndPartialFrames) {
  // A low-pass with quality 1 overshoots a step by about 16 %: steps to
  // +-30000 would pass the 16-bit range and are held at +-32767.
  for (int16_t step : {int16_t(30000), int16_t(-30000)}) {
    auto f = IPassFilter::New(IPassFilter::e_lowPass, Format(8000, 16, 1), 1000);
    std::vector<int16_t> v(40, step);
    Buffer w = Window(v);
    f->Process(w);
    EXPECT_EQ(step > 0 ? *std::max_element(v.begin(), v.end()) : *std::min_element(v.begin(), v.end()),
              step > 0 ? 32767 : -32767);
    EXPECT_NEAR(v.back(), step, 300); // and settles at the step
  }
  // 8-bit: samples are offset by 127 and held within 0..254.
  for (uint8_t step : {uint8_t(247), uint8_t(10)}) {
    // A step of 247 overshoots above 254 and is held there. A step of 10 undershoots below 0 and
    // is held at 0.
    auto f = IPassFilter::New(IPassFilter::e_lowPass, Format(8000, 8, 1), 1000);
    std::vector<uint8_t> b(40, step);
    Buffer w(b.data(), 40);
    f->Process(w);
    EXPECT_EQ(step > 127 ? *std::max_element(b.begin(), b.end()) : *std::min_element(b.begin(), b.end()),
              step > 127 ? 254 : 0);
    EXPECT_NEAR(b.back(), step, 2);
  }

  // Stereo 16-bit with 3 trailing bytes: only whole frames are filtered.
  auto s = IPassFilter::New(IPassFilter::e_lowPass, Format(8000, 16, 2), 1000);
  // Five 4-byte frames plus 3 stray bytes. The window advances past the 20 filtered bytes and
  // keeps 3. The trailing bytes are unchanged. The first sample changes because the filter starts
  // from zero state.
  std::vector<uint8_t> bytes(4 * 5 + 3, 0x11);
  Buffer ws(bytes.data(), uint32_t(bytes.size()));
  s->Process(ws);
  EXPECT_EQ(ws.len, 3u);
  EXPECT_EQ(ws.data, bytes.data() + 20);
  EXPECT_EQ(bytes[21], 0x11);
  EXPECT_NE(bytes[0], 0x11);
}

// With 24-bit samples, Process only writes a warning at trace level 1. The window's length and
// bytes stay as they were.
TEST(PassFilter, UnsupportedWidthWarnsAndLeavesTheWindow) {
  PTrace::Capture trace(1);
  auto f = IPassFilter::New(IPassFilter::e_lowPass, Format(8000, 24, 1), 1000);
  std::vector<uint8_t> b(30, 7);
  Buffer w(b.data(), 30);
  f->Process(w);
  EXPECT_EQ(w.len, 30u);
  EXPECT_EQ(b[0], 7);
  EXPECT_TRUE(trace.Contains("WARN\tclass pelta::dsp::impl::PassFilter\tunsupported bit per sample(24)"));
}

// A null window runs 32 zero samples through the filter. Zero input then still gives zero output,
// so silence leaves no residue in the filter state.
TEST(PassFilter, NullWindowFeedsSilence) {
  auto f = IPassFilter::New(IPassFilter::e_lowPass, Format(8000, 16, 1), 1000);
  Buffer w(nullptr, 64);
  f->Process(w);
  EXPECT_EQ(w.len, 0u);
  std::vector<int16_t> v = {0, 0};
  Buffer z = Window(v);
  f->Process(z);
  EXPECT_EQ(v[0], 0);
}

// Each row pins the mixed result for one pair. Small values add exactly, as in 100 and 200 giving
// 300. A zero on either side yields the other value. Two large values of the same sign give less
// than their sum, as 16384 and 16384 give 24576. The extremes hold at -32768 and 32767.
TEST(SampleMix, Table16) {
  struct Row { int16_t src, dst, out; };
  const Row rows[] = {
      {-32768, -32768, -32768}, {32767, 32767, 32767}, {0, 1234, 1234},    {0, -32768, -32768},
      {1234, 0, 1234},          {32767, -32768, 32767}, {-32768, 32767, 32767},
      {16384, 16384, 24576},    {-16384, -16384, -24576}, {20000, -20000, 12207},
      {-1, -1, -2},             {100, 200, 300},
  };
  for (const Row& r : rows) {
    int16_t d = r.dst;
    B16MixTo(&r.src, &d, 1);
    EXPECT_EQ(d, r.out) << r.src << " into " << r.dst;
  }
  // Unaligned blocks work sample by sample.
  std::vector<uint8_t> raw(9, 0);
  const int16_t s[4] = {1, 2, 3, 4};
  B16MixTo(s, reinterpret_cast<int16_t*>(raw.data() + 1), 4);
  EXPECT_EQ(raw[1], 1);
  EXPECT_EQ(raw[7], 4);
}

// A zero on either side yields the other value, 255 with anything stays 255, and 128 with 128
// gives 192.
TEST(SampleMix, Table8) {
  struct Row { uint8_t src, dst, out; };
  const Row rows[] = {
      {0, 77, 77}, {77, 0, 77}, {255, 255, 255}, {255, 1, 255}, {128, 128, 192}, {100, 50, 131},
  };
  for (const Row& r : rows) {
    uint8_t d = r.dst;
    B8MixTo(&r.src, &d, 1);
    EXPECT_EQ(d, r.out) << int(r.src) << " into " << int(r.dst);
  }
}
