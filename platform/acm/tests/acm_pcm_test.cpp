// The built-in PCM driver: widths, channels and rates, and the driver list's
// open and suggest calls.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "acm/acm.h"

namespace {

// Exercises the built-in PCM driver through StreamOpen with no driver given, so the list picks it.
// Width and channel changes are checked sample for sample, and a rate change by length and
// loudness. Further tests cover partial use when the output is small, and the list's refusals and
// suggestions. Pcm16 writes samples little-endian; ConvertAll converts in one call into a buffer
// sized by Size.
std::vector<uint8_t> Pcm16(const std::vector<int16_t>& s) {
  std::vector<uint8_t> out;
  for (int16_t v : s) {
    out.push_back(uint8_t(uint16_t(v) & 0xFF));
    out.push_back(uint8_t(uint16_t(v) >> 8));
  }
  return out;
}

std::vector<uint8_t> ConvertAll(acm::Converter& c, const std::vector<uint8_t>& in) {
  uint32_t size = 0;
  EXPECT_EQ(c.Size(uint32_t(in.size()), size), acm::kOk);
  std::vector<uint8_t> out(size);
  uint32_t used = 0, produced = 0;
  // One call must take all input, so Size's bound has to hold the whole output.
  EXPECT_EQ(c.Convert(in.data(), uint32_t(in.size()), used, out.data(), size, produced), acm::kOk);
  EXPECT_EQ(used, in.size());
  out.resize(produced);
  return out;
}

TEST(AcmPcm, WidthAndChannelsWithoutRateChange) {
  std::unique_ptr<acm::Converter> c;
  // Stereo 16-bit to mono: the average of the two sides, also for loud ones.
  ASSERT_EQ(acm::StreamOpen(c, nullptr, acm::WaveFormat::Pcm(8000, 16, 2), acm::WaveFormat::Pcm(8000, 16, 1)),
            acm::kOk);
  // Pairs average to 30000, (1000 - 3000) / 2 = -1000 and -32768 without clipping.
  EXPECT_EQ(ConvertAll(*c, Pcm16({30000, 30000, 1000, -3000, -32768, -32768})), Pcm16({30000, -1000, -32768}));

  ASSERT_EQ(acm::StreamOpen(c, nullptr, acm::WaveFormat::Pcm(8000, 8, 1), acm::WaveFormat::Pcm(8000, 16, 2)),
            acm::kOk);
  // 8-bit 128, 255 and 0 become 0, 127 * 256 and -32768, each written twice for the two output
  // channels.
  EXPECT_EQ(ConvertAll(*c, {128, 255, 0}), Pcm16({0, 0, 127 * 256, 127 * 256, -32768, -32768}));

  ASSERT_EQ(acm::StreamOpen(c, nullptr, acm::WaveFormat::Pcm(8000, 16, 1), acm::WaveFormat::Pcm(8000, 8, 1)),
            acm::kOk);
  // Only the high byte survives, shifted to unsigned: 256 becomes 1 + 128 = 129.
  EXPECT_EQ(ConvertAll(*c, Pcm16({0, 32767, -32768, 256})), (std::vector<uint8_t>{128, 255, 0, 129}));
}

TEST(AcmPcm, RateChangeKeepsTimeAndTone) {
  std::unique_ptr<acm::Converter> c;
  ASSERT_EQ(acm::StreamOpen(c, nullptr, acm::WaveFormat::Pcm(48000, 16, 1), acm::WaveFormat::Pcm(8000, 16, 1)),
            acm::kOk);
  std::vector<int16_t> tone(48000);
  for (size_t i = 0; i < tone.size(); ++i)
    tone[i] = int16_t(10000 * std::sin(2 * M_PI * 400 * double(i) / 48000));
  const auto out = ConvertAll(*c, Pcm16(tone));
  // One second in, about one second out (less the filter's delay).
  EXPECT_GT(out.size(), 2 * 7900u);
  // Size's bound for 48000 input frames is 8002 frames, so the output cannot be longer.
  EXPECT_LE(out.size(), 2 * 8002u);
  double energy = 0;
  for (size_t i = 2000; i + 1 < out.size(); i += 2) {
    const double v = int16_t(uint16_t(out[i]) | uint16_t(out[i + 1]) << 8);
    energy += v * v;
  }
  // The first 1000 samples (2000 bytes) are left out to skip the filter's start; the divisor
  // counts exactly the samples summed.
  const double rms = std::sqrt(energy / double(out.size() / 2 - 1000));
  // A sine of amplitude 10000 has an RMS of about 7071.
  EXPECT_NEAR(rms, 10000 / std::sqrt(2.0), 500);
}

TEST(AcmPcm, OutputTooSmallLeavesInputUnused) {
  std::unique_ptr<acm::Converter> c;
  ASSERT_EQ(acm::StreamOpen(c, nullptr, acm::WaveFormat::Pcm(8000, 16, 1), acm::WaveFormat::Pcm(8000, 16, 1)),
            acm::kOk);
  const auto in = Pcm16({1, 2, 3, 4});
  uint8_t out[4];
  uint32_t used = 0, produced = 0;
  // Eight input bytes meet four output bytes, so only two frames go through.
  ASSERT_EQ(c->Convert(in.data(), uint32_t(in.size()), used, out, sizeof out, produced), acm::kOk);
  EXPECT_EQ(used, 4u);
  EXPECT_EQ(produced, 4u);
}

TEST(AcmPcm, RefusedFormatsAndSuggestions) {
  std::unique_ptr<acm::Converter> c;
  auto pcm24 = acm::WaveFormat::Pcm(8000, 24, 1);
  // Neither built-in driver takes 24-bit samples.
  EXPECT_EQ(acm::StreamOpen(c, nullptr, pcm24, acm::WaveFormat::Pcm(8000, 16, 1)), acm::kNotPossible);
  acm::WaveFormat zero = acm::WaveFormat::Pcm(8000, 16, 1);
  zero.blockAlign = 0;
  // Rejected by the format check before any driver is asked, so c stays null.
  EXPECT_EQ(acm::StreamOpen(c, nullptr, zero, acm::WaveFormat::Pcm(8000, 16, 1)), acm::kInvalidParam);
  EXPECT_FALSE(c);

  acm::WaveFormat mp3;
  mp3.formatTag = acm::kTagMpegLayer3;
  mp3.channels = 2;
  mp3.samplesPerSec = 44100;
  mp3.blockAlign = 1;
  acm::WaveFormat pcm;
  // The PCM driver refuses the MP3 tag, so the MP3 driver answers.
  ASSERT_EQ(acm::FormatSuggestPcm(nullptr, mp3, pcm), acm::kOk);
  EXPECT_EQ(pcm, acm::WaveFormat::Pcm(44100, 16, 2));
  // The MP3 driver decodes to its own rate only.
  EXPECT_EQ(acm::StreamOpen(c, nullptr, mp3, acm::WaveFormat::Pcm(8000, 16, 1)), acm::kNotPossible);
  EXPECT_EQ(acm::StreamOpen(c, nullptr, mp3, pcm), acm::kOk);
}

} // namespace
