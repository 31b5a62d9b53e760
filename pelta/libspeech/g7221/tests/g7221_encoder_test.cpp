// Encoder behaviour beyond the vectors: refused calls change nothing, every
// supported rate round-trips through the decoder with clean frames, and a
// change of mode starts a fresh stream.
#include "vector_files.h"

#include <libspeech/g7221_decoder.h>
#include <libspeech/g7221_encoder.h>

#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <vector>

namespace {

using namespace g7221_test;
using libspeech::IG7221Decoder;
using libspeech::IG7221Encoder;

constexpr unsigned k16k = libspeech::kG7221Mode16k;
constexpr unsigned k32k = libspeech::kG7221Mode32k;

TEST(G7221Encoder, RefusesWhatItCannotCodeAndWritesNothing)
{
  struct Case {
    const char* what;
    std::size_t samples;
    std::size_t bytes;
    unsigned bits;
  };
  const Case cases[] = {
    {"bits not whole words", 320, 60, 472},
    {"below the lowest rate", 320, 60, 304},
    {"above the highest rate", 320, 122, 976},
    {"zero bits", 320, 60, 0},
    {"short input", 319, 60, 480},
    {"short output", 320, 59, 480},
  };
  auto encoder = IG7221Encoder::New();
  for (const Case& c : cases) {
    std::vector<int16_t> pcm(c.samples, 1000);
    std::vector<uint8_t> frame(c.bytes, 0xAA);
    EXPECT_FALSE(encoder->Encode(pcm, k16k, c.bits, frame)) << c.what;
    EXPECT_EQ(frame, std::vector<uint8_t>(c.bytes, 0xAA)) << c.what;
  }
}

// SNR of `out` against `in` delayed, after the best gain: the codec's
// overall gain is close to but not exactly 1, which alone would cap a plain
// waveform SNR near 24 dB whatever the rate.
double SnrDb(const std::vector<int16_t>& in, const std::vector<int16_t>& out, std::size_t delay)
{
  double cross = 0, power = 0;
  for (std::size_t i = delay; i < out.size(); ++i) {
    cross += double(out[i]) * in[i - delay];
    power += double(in[i - delay]) * in[i - delay];
  }
  const double gain = cross / power;
  double noise = 0;
  for (std::size_t i = delay; i < out.size(); ++i) {
    const double e = out[i] - gain * in[i - delay];
    noise += e * e;
  }
  return 10 * std::log10(gain * gain * power / std::max(noise, 1.0));
}

// Encodes the two tones at a rate, decodes it, and returns the SNR against the
// input one frame earlier (the codec's delay).
double RoundTrip(unsigned mode, unsigned bits)
{
  const std::vector<int16_t> input = ReadPcm(mode == k32k ? "32k_tone2.pcm" : "16k_tone2.pcm");
  const std::size_t n = libspeech::G7221FrameSamples(mode);
  auto encoder = IG7221Encoder::New();
  auto decoder = IG7221Decoder::New();
  std::vector<int16_t> output(input.size());
  std::vector<uint8_t> frame(bits / 8);
  for (std::size_t f = 0; f < input.size() / n; ++f) {
    EXPECT_TRUE(encoder->Encode(std::span(input).subspan(f * n, n), mode, bits, frame));
    EXPECT_EQ(decoder->Decode(frame, mode, bits, std::span(output).subspan(f * n, n), false), libspeech::e_g7221_ok)
        << "bits " << bits << ", frame " << f;
  }
  return SnrDb(input, output, n);
}

TEST(G7221Encoder, EveryRateRoundTripsThroughTheDecoder)
{
  for (unsigned mode : {k16k, k32k}) {
    for (unsigned bits : {320u, 480u, 640u, 960u})
      EXPECT_GT(RoundTrip(mode, bits), 20.0) << "mode " << mode << ", bits " << bits;
  }
}

TEST(G7221Encoder, ChangeOfModeStartsAFreshStream)
{
  const std::vector<int16_t> in16 = ReadPcm("16k_tone2.pcm");
  const std::vector<int16_t> in32 = ReadPcm("32k_tone2.pcm");
  auto encoder = IG7221Encoder::New();
  auto fresh = IG7221Encoder::New();
  std::vector<uint8_t> frame(60), freshFrame(60);
  for (std::size_t f = 0; f < 3; ++f)
    ASSERT_TRUE(encoder->Encode(std::span(in16).subspan(f * 320, 320), k16k, 480, frame));
  for (std::size_t f = 0; f < 3; ++f) {
    ASSERT_TRUE(encoder->Encode(std::span(in32).subspan(f * 640, 640), k32k, 480, frame));
    ASSERT_TRUE(fresh->Encode(std::span(in32).subspan(f * 640, 640), k32k, 480, freshFrame));
    EXPECT_EQ(frame, freshFrame) << "frame " << f;
  }
}

} // namespace
