// The format converter: which stages and filters a conversion opens, and what
// comes out, for PCM rates, widths and channels and the G.711 wave formats.
#include <gtest/gtest.h>

#include <cmath>

#include "acm_impl.h"
#include "fixtures.h"
#include "pelta/codec/speech.h"

namespace {

using namespace filetest;
using pelta::Buffer;
using pelta::Format;
using pelta::codec::WaveFormat;
using pelta::codec::impl::ACM;

// One channel of 8-bit codes at one byte per sample, so bytes per second equals the rate.
WaveFormat G711(uint16_t tag, uint32_t rate) {
  WaveFormat f;
  f.formatTag = tag;
  f.channels = 1;
  f.samplesPerSec = rate;
  f.avgBytesPerSec = rate;
  f.blockAlign = 1;
  f.bitsPerSample = 8;
  return f;
}
// Wave format tags; the G.711 test pairs them with the library codec types e_g711a and e_g711u.
constexpr uint16_t kALaw = 6;
constexpr uint16_t kMuLaw = 7;

// Writes all of in at once and expects every byte taken. It then reads 777-byte windows until a
// read delivers nothing; an odd window need not hold a whole number of 16-bit samples.
Bytes Pump(ACM& acm, Bytes in) {
  Buffer w(in.data(), uint32_t(in.size()));
  EXPECT_TRUE(acm.Write(w));
  EXPECT_EQ(w.len, 0u);
  Bytes out;
  uint8_t block[777];
  while (true) {
    Buffer r(block, sizeof block);
    EXPECT_TRUE(acm.Read(r));
    // Read lowers r.len by what it delivered, so the bytes delivered are the window size less what
    // is left.
    const size_t n = sizeof block - r.len;
    out.insert(out.end(), block, block + n);
    if (n == 0)
      return out;
  }
}

struct Case {
  const char* name;
  WaveFormat src;
  WaveFormat dst;
  // The letters of the stages found open, in the A, B, D, C order the test probes them.
  const char* stages; // stages open, of "ABDC"
  unsigned inCutoff;  // input filter of the first stage, 0 none
  unsigned outCutoff; // output filter of the last stage, 0 none
};

class AcmStages : public ::testing::TestWithParam<Case> {};

TEST_P(AcmStages, OpensTheExpectedChain) {
  const Case& c = GetParam();
  ACM acm;
  ASSERT_TRUE(acm.Open(c.src, c.dst));
  EXPECT_TRUE(acm.IsOpen());
  std::string open;
  for (char s : std::string("ABDC"))
    if (acm.Stage(s).IsOpen())
      open += s;
  EXPECT_EQ(open, c.stages);
  // Filters are checked only on the first and last open stage, with 0 standing for no filter.
  const auto& first = acm.Stage(open[0]);
  const auto& last = acm.Stage(open.back());
  EXPECT_EQ(first.InputFilter() ? first.InputFilter()->GetCutoff() : 0u, c.inCutoff);
  EXPECT_EQ(last.OutputFilter() ? last.OutputFilter()->GetCutoff() : 0u, c.outCutoff);
}

// Mu-law 8 kHz to 16 kHz PCM, for example, opens B then C with a 3000 cutoff on C's output. A-law
// to mu-law at 16 kHz adds D between them.
INSTANTIATE_TEST_SUITE_P(
    Conversions, AcmStages,
    ::testing::Values(
        Case{"pcm48kTo8k", WaveFormat::FromPcm({48000, 16, 1}), WaveFormat::FromPcm({8000, 16, 1}), "A", 3000, 0},
        Case{"pcm8kTo16k", WaveFormat::FromPcm({8000, 16, 1}), WaveFormat::FromPcm({16000, 16, 1}), "A", 0, 3000},
        Case{"stereoToMono", WaveFormat::FromPcm({8000, 16, 2}), WaveFormat::FromPcm({8000, 16, 1}), "A", 0, 0},
        Case{"pcmToALaw", WaveFormat::FromPcm({8000, 16, 1}), G711(kALaw, 8000), "A", 0, 0},
        Case{"muLawTo16kPcm", G711(kMuLaw, 8000), WaveFormat::FromPcm({16000, 16, 1}), "BC", 0, 3000},
        Case{"pcm48kToALaw", WaveFormat::FromPcm({48000, 16, 2}), G711(kALaw, 8000), "BC", 3000, 0},
        Case{"aLawToMuLaw", G711(kALaw, 8000), G711(kMuLaw, 8000), "BC", 0, 0},
        Case{"aLawToMuLaw16k", G711(kALaw, 8000), G711(kMuLaw, 16000), "BDC", 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// One second of a 1 kHz sine at amplitude 8000 must come out as about one second at the new rate
// (within 1%), still peaking near 1 kHz. Past its first quarter, its RMS must be at least 70% of a
// full sine's 8000/sqrt 2, about 3960.
TEST(Acm, RateChangesKeepDurationAndPitch) {
  struct {
    uint32_t from, to;
  } cases[] = {{48000, 8000}, {8000, 16000}, {44100, 8000}, {16000, 8000}};
  for (auto c : cases) {
    ACM acm;
    ASSERT_TRUE(acm.Open(WaveFormat::FromPcm({c.from, 16, 1}), WaveFormat::FromPcm({c.to, 16, 1})));
    const auto out = AsSamples(Pump(acm, AsBytes(Sine(1000, c.from, c.from, 8000))));
    EXPECT_NEAR(double(out.size()), c.to, c.to * 0.01) << c.from << " -> " << c.to;
    EXPECT_NEAR(DominantFrequency(out, c.to, 900, 1100), 1000, 2) << c.from << " -> " << c.to;
    EXPECT_GT(Rms(out, out.size() / 4), 8000 / std::sqrt(2.0) * 0.7) << c.from << " -> " << c.to;
  }
}

// Frames average as (1000,3000) to 2000, (30000,32000) to 31000 though the sum 62000 exceeds
// int16, (-32768,-32768) to -32768, and (500,-500) to 0.
TEST(Acm, StereoToMonoIsTheAverageAndLoudSidesDoNotClip) {
  ACM acm;
  ASSERT_TRUE(acm.Open(WaveFormat::FromPcm({8000, 16, 2}), WaveFormat::FromPcm({8000, 16, 1})));
  EXPECT_EQ(AsSamples(Pump(acm, AsBytes({1000, 3000, 30000, 32000, -32768, -32768, 500, -500}))),
            (std::vector<int16_t>{2000, 31000, -32768, 0}));
}

// 8-bit PCM is unsigned around 128: 128 gives 0, 0 gives -32768, and 255 gives 127 shifted left by
// 8, 32512. The same ACM is then reopened for the reverse direction, where 32767 maps to 255.
TEST(Acm, SampleWidths) {
  ACM acm;
  ASSERT_TRUE(acm.Open(WaveFormat::FromPcm({8000, 8, 1}), WaveFormat::FromPcm({8000, 16, 1})));
  EXPECT_EQ(AsSamples(Pump(acm, {128, 0, 255})), (std::vector<int16_t>{0, -32768, 32512}));
  ASSERT_TRUE(acm.Open(WaveFormat::FromPcm({8000, 16, 1}), WaveFormat::FromPcm({8000, 8, 1})));
  EXPECT_EQ(Pump(acm, AsBytes({0, -32768, 32767})), (Bytes{128, 0, 255}));
}

// The library speech codec encodes 800 samples of a 700 Hz sine at 12000 as the reference. The
// converter's encoder must match it byte for byte, and its decoder must return 800 samples with an
// RMS within 300 of 12000/sqrt 2, about 8485.
TEST(Acm, G711MatchesTheLibraryCodec) {
  const auto pcm = AsBytes(Sine(700, 8000, 800, 12000));
  for (auto [tag, type] : {std::pair{kALaw, pelta::codec::e_g711a}, std::pair{kMuLaw, pelta::codec::e_g711u}}) {
    Bytes expected(pcm.size() / 2);
    Bytes copy = pcm;
    Buffer in(copy.data(), uint32_t(copy.size()));
    Buffer out(expected.data(), uint32_t(expected.size()));
    pelta::codec::ISpeech::New(type, true)->Process(in, out);

    ACM enc;
    ASSERT_TRUE(enc.Open(WaveFormat::FromPcm({8000, 16, 1}), G711(tag, 8000)));
    const auto coded = Pump(enc, pcm);
    EXPECT_EQ(coded, expected) << "tag " << tag;

    ACM dec;
    ASSERT_TRUE(dec.Open(G711(tag, 8000), WaveFormat::FromPcm({8000, 16, 1})));
    const auto back = AsSamples(Pump(dec, coded));
    ASSERT_EQ(back.size(), 800u);
    EXPECT_NEAR(Rms(back), 12000 / std::sqrt(2.0), 300);
  }
}

TEST(Acm, ChainsDeliverThroughEveryStage) {
  // A-law 8 kHz to u-law 16 kHz runs through three stages: twice the bytes.
  ACM acm;
  ASSERT_TRUE(acm.Open(G711(kALaw, 8000), G711(kMuLaw, 16000)));
  Bytes alaw(8000, 0xD5); // the quietest A-law step, +8
  const auto out = Pump(acm, alaw);
  // One second of 8 kHz input gives about 16000 bytes, with 1% slack for the rate stage.
  EXPECT_NEAR(double(out.size()), 16000, 160);
  for (uint8_t b : out)
    ASSERT_TRUE((b | 0x80) >= 0xFC) << int(b); // u-law codes of the smallest magnitudes
}

// Before Open, Write and Read both fail.
TEST(Acm, PartialBlockWaitsAndClosedConverterRefuses) {
  ACM acm;
  Bytes three{1, 2, 3};
  Buffer w(three.data(), 3);
  EXPECT_FALSE(acm.Write(w));
  uint8_t out[16];
  Buffer r(out, sizeof out);
  EXPECT_FALSE(acm.Read(r));

  // Stereo 16-bit makes the source block four bytes, so the three bytes already written are held
  // back.
  ASSERT_TRUE(acm.Open(WaveFormat::FromPcm({8000, 16, 2}), WaveFormat::FromPcm({8000, 16, 1})));
  EXPECT_TRUE(acm.Write(w));
  EXPECT_TRUE(acm.Read(r));
  EXPECT_EQ(r.len, sizeof out); // less than one source block: nothing yet
  Bytes one{4};
  Buffer w2(one.data(), 1);
  EXPECT_TRUE(acm.Write(w2));
  EXPECT_TRUE(acm.Read(r));
  // The fourth byte completes one stereo frame, which comes out as one 2-byte mono sample.
  EXPECT_EQ(r.len, sizeof out - 2);
}

// 24-bit PCM, a zero block align and format tag 2 are each rejected, and a failed Open leaves the
// converter closed.
TEST(Acm, UnsupportedFormatsLeaveItClosed) {
  ACM acm;
  WaveFormat pcm24 = WaveFormat::FromPcm({8000, 24, 1});
  EXPECT_FALSE(acm.Open(pcm24, WaveFormat::FromPcm({8000, 16, 1})));
  EXPECT_FALSE(acm.IsOpen());
  WaveFormat noAlign = WaveFormat::FromPcm({8000, 16, 1});
  noAlign.blockAlign = 0;
  EXPECT_FALSE(acm.Open(noAlign, WaveFormat::FromPcm({8000, 16, 1})));
  WaveFormat adpcm = G711(2, 8000);
  EXPECT_FALSE(acm.Open(adpcm, WaveFormat::FromPcm({8000, 16, 1})));
  EXPECT_FALSE(acm.IsOpen());
}

} // namespace
