// Decoder behaviour beyond the vectors: frames that cannot be read whole are
// concealed like lost ones without a byte being read, output room is
// checked, and a change of mode starts a fresh stream.
#include "vector_files.h"

#include <libspeech/g7221_decoder.h>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <span>
#include <vector>

namespace {

using namespace g7221_test;
using libspeech::IG7221Decoder;

constexpr unsigned k16k = libspeech::kG7221Mode16k;
constexpr unsigned k32k = libspeech::kG7221Mode32k;

struct Stream {
  unsigned mode;
  std::vector<uint8_t> coded;  // 60-byte frames
  std::size_t samples;
  std::size_t Frames() const { return coded.size() / 60; }
  std::span<const uint8_t> Frame(std::size_t f) const { return std::span(coded).subspan(f * 60, 60); }
};

Stream Tone(unsigned mode)
{
  return mode == k32k ? Stream{mode, ReadBytes("32k_tone2_24k.bit"), 640} : Stream{mode, ReadBytes("16k_tone2_24k.bit"), 320};
}

// A frame that cannot be read whole must be concealed exactly like a frame
// the caller reports lost, and the stream must carry on identically after it.
struct MalformedCase {
  const char* what;
  std::size_t bytes;  // size of the buffer handed over (exactly this long, so a sanitiser sees overreads)
  unsigned bits;
};

// Keeps the test's listed name readable.
void PrintTo(const MalformedCase& c, std::ostream* os)
{
  *os << c.what;
}

class G7221Malformed : public ::testing::TestWithParam<std::tuple<unsigned, MalformedCase>> {};

TEST_P(G7221Malformed, IsConcealedAsErasedWithoutBeingRead)
{
  const auto [mode, bad] = GetParam();
  const Stream s = Tone(mode);
  auto decoder = IG7221Decoder::New();
  auto twin = IG7221Decoder::New();
  std::vector<int16_t> pcm(s.samples), twinPcm(s.samples);

  for (std::size_t f = 0; f < 12; ++f) {
    const bool damaged = f == 5 || f == 6 || f == 9;
    unsigned result;
    if (damaged) {
      // Real coded bytes, so that reading them would have produced sound.
      auto buffer = std::make_unique<uint8_t[]>(bad.bytes);
      std::copy_n(s.coded.begin() + f * 60, std::min<std::size_t>(bad.bytes, 60), buffer.get());
      result = decoder->Decode(std::span<const uint8_t>(buffer.get(), bad.bytes), mode, bad.bits, pcm, false);
      EXPECT_EQ(twin->Decode({}, mode, 480, twinPcm, true), libspeech::e_g7221_erased);
      EXPECT_EQ(result, libspeech::e_g7221_badSize) << bad.what << ", frame " << f;
    } else {
      result = decoder->Decode(s.Frame(f), mode, 480, pcm, false);
      EXPECT_EQ(twin->Decode(s.Frame(f), mode, 480, twinPcm, false), result);
      EXPECT_EQ(result, libspeech::e_g7221_ok) << "frame " << f;
    }
    EXPECT_EQ(pcm, twinPcm) << bad.what << ", frame " << f;
  }
}

const MalformedCase kMalformed[] = {
  {"odd_byte_count", 59, 59 * 8},
  {"one_odd_byte", 1, 8},
  {"one_word", 2, 16},
  {"just_below_the_lowest_rate", 38, 38 * 8},
  {"above_the_highest_rate", 122, 122 * 8},
  {"longest_record", 255, 255 * 8},
  {"fewer_bytes_than_bits", 58, 480},
  {"no_bytes_at_all", 0, 480},
  {"zero_bits", 60, 0},
  {"bits_not_whole_words", 60, 472},
};

INSTANTIATE_TEST_SUITE_P(Both, G7221Malformed,
                         ::testing::Combine(::testing::Values(k16k, k32k), ::testing::ValuesIn(kMalformed)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) == k32k ? "mode32k_" : "mode16k_") +
                                  std::get<1>(info.param).what;
                         });

TEST(G7221Decoder, ErasedFrameNeedsNoBytes)
{
  auto decoder = IG7221Decoder::New();
  std::vector<int16_t> pcm(640, 123);
  EXPECT_EQ(decoder->Decode({}, k32k, 0, pcm, true), libspeech::e_g7221_erased);
  // A fresh decoder has nothing to repeat: a lost first frame is silence.
  EXPECT_EQ(pcm, std::vector<int16_t>(640, 0));
}

TEST(G7221Decoder, ShortOutputWritesNothingAndKeepsTheStream)
{
  const Stream s = Tone(k16k);
  auto decoder = IG7221Decoder::New();
  auto twin = IG7221Decoder::New();
  std::vector<int16_t> pcm(320), twinPcm(320);
  for (std::size_t f = 0; f < 6; ++f) {
    if (f == 3) {
      std::vector<int16_t> small(319, 7);
      EXPECT_EQ(decoder->Decode(s.Frame(f), k16k, 480, small, false), libspeech::e_g7221_noRoom);
      EXPECT_EQ(small, std::vector<int16_t>(319, 7));
      // Nothing was consumed: the caller offers the same frame again.
    }
    EXPECT_EQ(decoder->Decode(s.Frame(f), k16k, 480, pcm, false), libspeech::e_g7221_ok);
    EXPECT_EQ(twin->Decode(s.Frame(f), k16k, 480, twinPcm, false), libspeech::e_g7221_ok);
    EXPECT_EQ(pcm, twinPcm) << "frame " << f;
  }
}

TEST(G7221Decoder, LongerBufferThanBitsReadsOnlyTheBits)
{
  const Stream s = Tone(k16k);
  auto decoder = IG7221Decoder::New();
  auto twin = IG7221Decoder::New();
  std::vector<int16_t> pcm(320), twinPcm(320);
  for (std::size_t f = 0; f < 4; ++f) {
    std::vector<uint8_t> padded(s.Frame(f).begin(), s.Frame(f).end());
    padded.resize(120, 0x00);  // trailing zeros would fail the fill-bit check if read
    EXPECT_EQ(decoder->Decode(padded, k16k, 480, pcm, false), libspeech::e_g7221_ok);
    twin->Decode(s.Frame(f), k16k, 480, twinPcm, false);
    EXPECT_EQ(pcm, twinPcm);
  }
}

TEST(G7221Decoder, ChangeOfModeStartsAFreshStream)
{
  const Stream s16 = Tone(k16k);
  const Stream s32 = Tone(k32k);
  auto decoder = IG7221Decoder::New();
  auto fresh = IG7221Decoder::New();
  std::vector<int16_t> pcm(640), freshPcm(640);
  for (std::size_t f = 0; f < 5; ++f)
    decoder->Decode(s16.Frame(f), k16k, 480, pcm, false);
  for (std::size_t f = 0; f < 5; ++f) {
    EXPECT_EQ(decoder->Decode(s32.Frame(f), k32k, 480, pcm, false), libspeech::e_g7221_ok);
    fresh->Decode(s32.Frame(f), k32k, 480, freshPcm, false);
    EXPECT_EQ(pcm, freshPcm) << "frame " << f;
  }
}

TEST(G7221Decoder, AnyModeOtherThanOneIsTheSixteenKilohertzMode)
{
  const Stream s = Tone(k16k);
  auto decoder = IG7221Decoder::New();
  auto twin = IG7221Decoder::New();
  std::vector<int16_t> pcm(320), twinPcm(320);
  for (std::size_t f = 0; f < 3; ++f) {
    EXPECT_EQ(decoder->Decode(s.Frame(f), 7, 480, pcm, false), libspeech::e_g7221_ok);
    twin->Decode(s.Frame(f), k16k, 480, twinPcm, false);
    EXPECT_EQ(pcm, twinPcm);
  }
}

} // namespace
