// Arbitrary input never hurts the codec: random and damaged frames of every
// size in both modes decode without reading outside them, report a sane
// result and decode the same way twice; every decoder tree stays inside its
// table; random audio of every level encodes into frames that decode cleanly.
#include "vector_files.h"

#include "g7221_common.h"
#include "g7221_tables.h"

#include <libspeech/g7221_decoder.h>
#include <libspeech/g7221_encoder.h>

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <vector>

namespace {

using namespace g7221_test;

// Deterministic, so a failure repeats exactly.
class Lcg {
public:
  explicit Lcg(uint32_t seed) : s_(seed) {}
  uint32_t Next()
  {
    s_ = 1664525u * s_ + 1013904223u;
    return s_ >> 8;
  }
  uint32_t Below(uint32_t n) { return Next() % n; }

private:
  uint32_t s_;
};

constexpr unsigned kKnownResults = libspeech::e_g7221_fillBit | libspeech::e_g7221_overrun |
                                   libspeech::e_g7221_powerRange;

TEST(G7221RandomFrames, DecoderCopesWithAnything)
{
  const std::vector<uint8_t> real16 = ReadBytes("16k_sweep_24k.bit");
  const std::vector<uint8_t> real32 = ReadBytes("32k_sweep_24k.bit");
  Lcg rng(20261214);
  auto decoder = libspeech::IG7221Decoder::New();
  auto twin = libspeech::IG7221Decoder::New();
  std::vector<int16_t> pcm(640), twinPcm(640);
  unsigned clean = 0, flagged = 0, badSize = 0;

  for (int i = 0; i < 1200; ++i) {
    const unsigned mode = rng.Below(8) == 0 ? 1 - (i & 1) : (i / 200) & 1;  // mostly runs, some switches
    std::size_t bytes;
    unsigned bits;
    bool realFrame = false;
    switch (rng.Below(4)) {
    case 0:  // any length, as a record's length byte would give
      bytes = rng.Below(256);
      bits = static_cast<unsigned>(bytes * 8);
      break;
    case 1:  // a supported bit count, but the buffer may be short
      bits = libspeech::kG7221MinBits + 16 * rng.Below(41);
      bytes = bits / 8 - (rng.Below(4) == 0 ? rng.Below(bits / 8) : 0);
      break;
    default:  // a real frame, half of them with a few bytes damaged
      bits = 480;
      bytes = 60;
      realFrame = true;
      break;
    }
    auto frame = std::make_unique<uint8_t[]>(bytes + 1);  // +1: never a zero-sized array
    if (realFrame) {
      const std::vector<uint8_t>& real = mode == 1 ? real32 : real16;
      std::copy_n(real.begin() + 60 * rng.Below(100), 60, frame.get());
      if (rng.Below(2) == 0) {
        for (uint32_t k = 1 + rng.Below(3); k > 0; --k)
          frame[rng.Below(60)] ^= static_cast<uint8_t>(1 + rng.Below(255));
      }
    } else {
      for (std::size_t b = 0; b < bytes; ++b)
        frame[b] = static_cast<uint8_t>(rng.Next());
    }
    const bool erased = rng.Below(20) == 0;

    const std::span<const uint8_t> view(frame.get(), bytes);
    const unsigned result = decoder->Decode(view, mode, bits, pcm, erased);
    const unsigned again = twin->Decode(view, mode, bits, twinPcm, erased);
    ASSERT_EQ(result, again) << "iteration " << i;
    ASSERT_EQ(pcm, twinPcm) << "iteration " << i;

    const bool readable = libspeech::G7221BitsSupported(bits) && bytes >= bits / 8;
    if (erased)
      ASSERT_EQ(result, libspeech::e_g7221_erased) << "iteration " << i;
    else if (!readable)
      ASSERT_EQ(result, libspeech::e_g7221_badSize) << "iteration " << i;
    else
      ASSERT_EQ(result & ~kKnownResults, 0u) << "iteration " << i;
    clean += result == 0;
    flagged += (result & kKnownResults) != 0;
    badSize += result == libspeech::e_g7221_badSize;
  }
  // The mix must reach every path, or the test proves little.
  EXPECT_GT(clean, 150u);
  EXPECT_GT(flagged, 150u);
  EXPECT_GT(badSize, 150u);
}

TEST(G7221RandomFrames, DecoderTreesStayInsideTheirTables)
{
  using namespace libspeech::impl;
  for (int c = 0; c < kNoiseCategory; ++c) {
    const VqTable& vq = Vq(c);
    int indices = 1;
    for (int d = 0; d < tab::vector_dimension[c]; ++d)
      indices *= tab::max_bin[c] + 1;
    for (int n = 0; n < vq.nodes; ++n) {
      for (int b = 0; b < 2; ++b) {
        const int child = vq.tree[n][b];
        EXPECT_LT(child, vq.nodes) << "category " << c;
        // Leaves name a vector index the category can hold.
        EXPECT_LT(-child, indices) << "category " << c;
      }
    }
  }
  for (int r = 1; r < kMaxRegions; ++r) {
    for (const auto& node : tab::region_power_diff_decoder_trees[r]) {
      for (int child : node) {
        EXPECT_LT(child, 23);
        EXPECT_LE(-child, 23);  // a difference index 0..23
      }
    }
  }
}

TEST(G7221RandomFrames, EncodedRandomAudioDecodesCleanly)
{
  Lcg rng(7);
  for (unsigned mode : {libspeech::kG7221Mode16k, libspeech::kG7221Mode32k}) {
    const std::size_t n = libspeech::G7221FrameSamples(mode);
    auto encoder = libspeech::IG7221Encoder::New();
    auto decoder = libspeech::IG7221Decoder::New();
    std::vector<int16_t> pcm(n), out(n);
    for (int f = 0; f < 200; ++f) {
      // Levels from near silence to clipping, noise and full-scale squares.
      const int shift = static_cast<int>(rng.Below(16));
      const bool square = rng.Below(4) == 0;
      for (std::size_t i = 0; i < n; ++i) {
        const int16_t noise = static_cast<int16_t>(rng.Next() & 0xFFFF);
        pcm[i] = square ? static_cast<int16_t>((i / (4 + f % 40)) % 2 ? 32767 : -32768)
                        : static_cast<int16_t>(noise >> shift);
      }
      const unsigned bits = libspeech::kG7221MinBits + 16 * rng.Below(41);
      std::vector<uint8_t> frame(bits / 8);
      ASSERT_TRUE(encoder->Encode(pcm, mode, bits, frame));
      ASSERT_EQ(decoder->Decode(frame, mode, bits, out, false), libspeech::e_g7221_ok)
          << "mode " << mode << ", frame " << f << ", bits " << bits;
    }
  }
}

} // namespace
