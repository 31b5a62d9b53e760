// Bit-exact agreement with the reference vectors: encoder bitstreams, decoder
// output with and without erasures, the decoder's own frame checks, the
// corrupted streams and the built-in silence frame, in both modes.
#include "vector_files.h"

#include <libspeech/g7221_decoder.h>
#include <libspeech/g7221_encoder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <ostream>
#include <set>
#include <span>

namespace {

using namespace g7221_test;

// One reference vector. frameBytes * 8 is the bit count handed to the codec, and frames *
// frameSamples must equal the PCM file lengths.
struct VectorCase {
  const char* name;
  unsigned sampleRate;
  unsigned bitRate;
  unsigned frameBytes;
  unsigned frameSamples;
  unsigned frames;
  const char* input;          // nullptr: decoder-only vector
  const char* bitstream;
  const char* decoded;
  const char* decodedErased;  // nullptr: no erasure run
  // Frame indices flagged as lost in the erasure run.
  std::vector<unsigned> erased;
  // Frame index mapped to the result code the decoder must raise on its own; frames not listed
  // must return 0.
  std::map<unsigned, unsigned> detectedErrors;
};

// Keeps the test's listed name readable.
void PrintTo(const VectorCase& c, std::ostream* os)
{
  *os << c.name;
}

// Every row runs through decoding. Encoding runs only for rows with `input`, and the erasure run
// only for rows with `decodedErased`.
const VectorCase kCases[] = {
#include "g7221_vector_cases.inc"
};

// Any rate other than 32000 is treated as the 16 kHz mode.
unsigned ModeOf(const VectorCase& c)
{
  return c.sampleRate == 32000 ? libspeech::kG7221Mode32k : libspeech::kG7221Mode16k;
}

// Index of the first difference, or -1; keeps a failure to one line.
template <typename T>
long FirstDifference(const std::vector<T>& a, const std::vector<T>& b)
{
  // The four-iterator form stops at the shorter end, so vectors that differ only in length report
  // the shorter length. For example, three matching elements against four gives 3.
  const auto [ia, ib] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  if (ia == a.end() && ib == b.end())
    return -1;
  return static_cast<long>(ia - a.begin());
}

template <typename Keep>
std::vector<VectorCase> CasesWhere(Keep keep)
{
  std::vector<VectorCase> out;
  std::copy_if(std::begin(kCases), std::end(kCases), std::back_inserter(out), keep);
  return out;
}

std::string CaseName(const ::testing::TestParamInfo<VectorCase>& info)
{
  return info.param.name;
}

// Three suites, so that each one lists only the vectors that carry the files it needs.
class G7221Encoding : public ::testing::TestWithParam<VectorCase> {};
class G7221Decoding : public ::testing::TestWithParam<VectorCase> {};
class G7221Erasures : public ::testing::TestWithParam<VectorCase> {};

TEST_P(G7221Encoding, ReproducesTheBitstream)
{
  const VectorCase& c = GetParam();
  const std::vector<int16_t> input = ReadPcm(c.input);
  const std::vector<uint8_t> expected = ReadBytes(c.bitstream);
  // These size checks keep the per-frame subspans below inside both buffers.
  ASSERT_EQ(input.size(), std::size_t{c.frames} * c.frameSamples);
  ASSERT_EQ(expected.size(), std::size_t{c.frames} * c.frameBytes);

  auto encoder = libspeech::IG7221Encoder::New();
  std::vector<uint8_t> coded(expected.size());
  // One encoder serves every frame, since the transform history carries from frame to frame.
  for (unsigned f = 0; f < c.frames; ++f) {
    ASSERT_TRUE(encoder->Encode(std::span(input).subspan(f * c.frameSamples, c.frameSamples), ModeOf(c),
                                c.frameBytes * 8, std::span(coded).subspan(f * c.frameBytes, c.frameBytes)));
  }
  const long diff = FirstDifference(coded, expected);
  // The frame number is the byte index divided by the frame size; for example, byte 130 of 60-byte
  // frames lies in frame 2.
  EXPECT_EQ(diff, -1) << "first differing byte " << diff << " (frame " << diff / long(c.frameBytes) << ")";
}

// Decodes the whole bitstream, flagging the listed frames as lost, and
// checks the samples and the flags the decoder raised on its own.
void CheckDecode(const VectorCase& c, const char* expectedFile, const std::vector<unsigned>& erasedFrames)
{
  const std::vector<uint8_t> coded = ReadBytes(c.bitstream);
  const std::vector<int16_t> expected = ReadPcm(expectedFile);
  ASSERT_EQ(coded.size(), std::size_t{c.frames} * c.frameBytes);
  ASSERT_EQ(expected.size(), std::size_t{c.frames} * c.frameSamples);
  const std::set<unsigned> erased(erasedFrames.begin(), erasedFrames.end());

  auto decoder = libspeech::IG7221Decoder::New();
  std::vector<int16_t> pcm(expected.size());
  for (unsigned f = 0; f < c.frames; ++f) {
    const bool lost = erased.count(f) != 0;
    const unsigned result = decoder->Decode(std::span(coded).subspan(f * c.frameBytes, c.frameBytes), ModeOf(c),
                                            c.frameBytes * 8, std::span(pcm).subspan(f * c.frameSamples, c.frameSamples),
                                            lost);
    const auto it = c.detectedErrors.find(f);
    // A frame flagged as lost must report erased even when it also has an entry in detectedErrors.
    const unsigned want = lost ? libspeech::e_g7221_erased : (it == c.detectedErrors.end() ? 0u : it->second);
    EXPECT_EQ(result, want) << "frame " << f;
  }
  const long diff = FirstDifference(pcm, expected);
  EXPECT_EQ(diff, -1) << "first differing sample " << diff << " (frame " << diff / long(c.frameSamples) << ")";
}

TEST_P(G7221Decoding, ReproducesTheOutputAndTheFrameChecks)
{
  CheckDecode(GetParam(), GetParam().decoded, {});
}

TEST_P(G7221Erasures, ConcealsTheListedFrames)
{
  CheckDecode(GetParam(), GetParam().decodedErased, GetParam().erased);
}

INSTANTIATE_TEST_SUITE_P(Reference, G7221Encoding,
                         ::testing::ValuesIn(CasesWhere([](const VectorCase& c) { return c.input != nullptr; })),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(Reference, G7221Decoding, ::testing::ValuesIn(kCases), CaseName);
INSTANTIATE_TEST_SUITE_P(Reference, G7221Erasures,
                         ::testing::ValuesIn(CasesWhere([](const VectorCase& c) { return c.decodedErased != nullptr; })),
                         CaseName);

// The built-in silence frame is the first frame the encoder makes of silence.
TEST(G7221Silence, EncodedSilenceStartsWithTheBuiltInFrame)
{
  const std::vector<uint8_t> builtIn = ReadBytes("builtin_silence_frame.bit");
  ASSERT_EQ(builtIn.size(), 60u);
  // Pins the file's opening bytes, so a replaced reference file fails here and not only in the
  // comparison with the encoder.
  const uint8_t head[] = {0x8E, 0x0A, 0xBD, 0x30, 0x83, 0x3F, 0xFF, 0xFF, 0xF5, 0xFF};
  EXPECT_TRUE(std::equal(std::begin(head), std::end(head), builtIn.begin()));

  auto encoder = libspeech::IG7221Encoder::New();
  const std::vector<int16_t> zeros(320, 0);
  std::vector<uint8_t> frame(60);
  // A fresh encoder has all-zero history, so this is the very first frame of silence.
  ASSERT_TRUE(encoder->Encode(zeros, libspeech::kG7221Mode16k, 480, frame));
  EXPECT_EQ(frame, builtIn);
}

} // namespace
