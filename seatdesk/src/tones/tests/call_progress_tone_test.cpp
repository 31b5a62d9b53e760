// Each pattern read out at 8 kHz: its steps in order, tone steps sounding and
// pauses silent, and nothing after the last step.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "pelta/io/source.h"
#include "tones/call_progress_tone.h"

namespace {

struct Expected {
  unsigned pattern;
  std::vector<std::pair<unsigned, bool>> steps; // ms, sounding
};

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

class CallProgressTone : public ::testing::TestWithParam<Expected> {};

TEST_P(CallProgressTone, StepsAt8kHz) {
  const Expected& e = GetParam();
  auto tone = MakeCallProgressTone(e.pattern, 8000, 6000);
  ASSERT_TRUE(tone);
  const auto samples = ReadAll(*tone);
  size_t total = 0;
  for (auto [ms, sounding] : e.steps)
    total += ms * 8;
  ASSERT_EQ(samples.size(), total);
  size_t at = 0;
  for (auto [ms, sounding] : e.steps) {
    double energy = 0;
    int peak = 0;
    for (size_t i = at; i < at + ms * 8; ++i) {
      energy += double(samples[i]) * samples[i];
      peak = std::max(peak, std::abs(int(samples[i])));
    }
    if (sounding) {
      EXPECT_GT(std::sqrt(energy / (ms * 8)), 2000) << "step at sample " << at;
      EXPECT_LE(peak, 2 * 6000 + 2) << "step at sample " << at;
    } else {
      EXPECT_EQ(peak, 0) << "pause at sample " << at;
    }
    at += ms * 8;
  }
}

std::vector<std::pair<unsigned, bool>> Busy() {
  std::vector<std::pair<unsigned, bool>> s;
  for (int i = 0; i < 18; ++i)
    s.push_back({100, true});
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, CallProgressTone,
    ::testing::Values(Expected{0, {{500, true}, {500, false}}}, Expected{1, Busy()},
                      Expected{2, {{300, true}, {100, false}, {100, true}}},
                      Expected{3, {{100, true}, {100, false}, {100, true}, {100, false}, {100, true}}},
                      Expected{4, {{2000, true}, {4000, false}}}, Expected{5, {{1000, true}}},
                      Expected{6, {{500, true}, {100, false}, {50, true}, {100, false}, {100, true},
                                   {100, false}, {100, true}}}),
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
