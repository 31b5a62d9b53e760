// Each pattern read out at the call rates: its steps in order, each tone step
// sounding with exactly its frequencies at the expected level and no other
// pattern's, pauses silent, and nothing after the last step.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "pelta/io/source.h"
#include "tones/call_progress_tone.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kAmplitude = 6000;
// The generator sums two sines, each scaled to half the amplitude.
constexpr double kToneLevel = kAmplitude * 32767.0 / 65535.0;

struct ToneStep {
  unsigned ms;
  unsigned freq1, freq2; // both 0: a pause
  bool Sounding() const { return freq1 != 0 || freq2 != 0; }
};

struct Expected {
  unsigned pattern;
  std::vector<ToneStep> steps;
};

std::vector<ToneStep> Busy() {
  std::vector<ToneStep> s;
  for (int i = 0; i < 9; ++i) {
    s.push_back({100, 1000, 600});
    s.push_back({100, 800, 500});
  }
  return s;
}

const std::vector<Expected>& Patterns() {
  static const std::vector<Expected> patterns = {
      {0, {{500, 480, 620}, {500, 0, 0}}},
      {1, Busy()},
      {2, {{300, 900, 0}, {100, 0, 0}, {100, 900, 0}}},
      {3, {{100, 600, 500}, {100, 0, 0}, {100, 600, 500}, {100, 0, 0}, {100, 600, 500}}},
      {4, {{2000, 440, 480}, {4000, 0, 0}}},
      {5, {{1000, 350, 440}}},
      {6,
       {{500, 700, 600}, {100, 0, 0}, {50, 700, 600}, {100, 0, 0}, {100, 700, 600}, {100, 0, 0},
        {100, 700, 600}}},
  };
  return patterns;
}

// Every frequency some pattern uses: a step must hold its own and none of
// the others.
std::set<unsigned> AllFrequencies() {
  std::set<unsigned> all;
  for (const Expected& e : Patterns())
    for (const ToneStep& s : e.steps)
      for (unsigned f : {s.freq1, s.freq2})
        if (f != 0)
          all.insert(f);
  return all;
}

// Amplitude of the `hz` component over `n` samples (Goertzel). The shortest
// step (50 ms) still separates 20 Hz neighbours; what leaks between the
// pattern frequencies stays well below a tenth of a tone's level.
double Level(const int16_t* s, size_t n, double hz, uint32_t rate) {
  const double coeff = 2 * std::cos(2 * kPi * hz / rate);
  double s1 = 0, s2 = 0;
  for (size_t i = 0; i < n; ++i) {
    const double s0 = s[i] + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return 2 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - coeff * s1 * s2)) / double(n);
}

std::vector<int16_t> ReadAll(pelta::dsp::IDTMFEncoder& tone) {
  auto* source = dynamic_cast<pelta::io::ISource*>(&tone);
  EXPECT_NE(source, nullptr);
  std::vector<int16_t> out;
  std::vector<int16_t> block(1000);
  for (int i = 0; i < 1000; ++i) {
    pelta::Buffer w(reinterpret_cast<uint8_t*>(block.data()), uint32_t(block.size() * 2));
    EXPECT_TRUE(source->Read(w));
    const size_t n = (block.size() * 2 - w.len) / 2;
    out.insert(out.end(), block.begin(), block.begin() + long(n));
    if (n < block.size())
      break;
  }
  return out;
}

void PrintTo(const Expected& e, std::ostream* os) { *os << "pattern " << e.pattern; }

class CallProgressTone : public ::testing::TestWithParam<Expected> {};

TEST_P(CallProgressTone, StepsAtEachCallRate) {
  const Expected& e = GetParam();
  const std::set<unsigned> candidates = AllFrequencies();
  for (uint32_t rate : {8000u, 16000u}) {
    SCOPED_TRACE(testing::Message() << rate << " Hz");
    const size_t perMs = rate / 1000;
    auto tone = MakeCallProgressTone(e.pattern, rate, kAmplitude);
    ASSERT_TRUE(tone);
    const auto samples = ReadAll(*tone);
    size_t total = 0;
    for (const ToneStep& step : e.steps)
      total += step.ms * perMs;
    ASSERT_EQ(samples.size(), total);
    size_t at = 0;
    for (const ToneStep& step : e.steps) {
      SCOPED_TRACE(testing::Message() << "step at sample " << at);
      const size_t n = step.ms * perMs;
      double energy = 0;
      int peak = 0;
      for (size_t i = at; i < at + n; ++i) {
        energy += double(samples[i]) * samples[i];
        peak = std::max(peak, std::abs(int(samples[i])));
      }
      if (!step.Sounding()) {
        EXPECT_EQ(peak, 0);
        at += n;
        continue;
      }
      EXPECT_GT(std::sqrt(energy / double(n)), 2000);
      EXPECT_LE(peak, 2 * kAmplitude + 2);
      for (unsigned f : candidates) {
        const double level = Level(samples.data() + at, n, f, rate);
        if (f == step.freq1 || f == step.freq2) {
          EXPECT_NEAR(level, kToneLevel, 0.1 * kToneLevel) << f << " Hz missing";
        } else {
          EXPECT_LT(level, 0.1 * kToneLevel) << f << " Hz present";
        }
      }
      at += n;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Patterns, CallProgressTone, ::testing::ValuesIn(Patterns()),
                         [](const auto& info) { return "pattern" + std::to_string(info.param.pattern); });

TEST(CallProgressToneEdges, PatternAboveSixHasNoTones) {
  auto tone = MakeCallProgressTone(7, 8000, 6000);
  ASSERT_TRUE(tone);
  EXPECT_TRUE(ReadAll(*tone).empty());
}

TEST(CallProgressToneEdges, RingbackPeriodAtEightKilohertz) {
  auto tone = MakeCallProgressTone(4, 8000, 7000);
  const auto samples = ReadAll(*tone);
  ASSERT_EQ(samples.size(), 48000u);
  size_t lastSounding = 0;
  for (size_t i = 0; i < samples.size(); ++i)
    if (samples[i] != 0)
      lastSounding = i;
  EXPECT_LT(lastSounding, 16000u);
  EXPECT_GT(lastSounding, 15900u);
}

} // namespace
