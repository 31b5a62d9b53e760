// The in-band key detector, fed from our own key generator.
#include <gtest/gtest.h>

#include <string>

#include "dtmf_decoder.h"
#include "dtmf_test_util.h"
#include "runtime/trace.h"

using namespace pelta;
using namespace pelta::dsp;
using namespace dtmf_test;

namespace {
constexpr int kAmplitude = 16000;

std::string Detect(uint32_t rate, const std::string& keys, uint32_t toneMs, uint32_t gapMs,
                   bool lowered = false, int amplitude = kAmplitude) {
  auto encoder = IDTMFEncoder::New(rate);
  auto decoder = IDTMFDecoder::New(rate);
  encoder->AddTone(0, 0, gapMs, 0);
  for (char key : keys) {
    EXPECT_TRUE(encoder->AddDigit(key, toneMs, amplitude, lowered));
    encoder->AddTone(0, 0, gapMs, 0);
  }
  auto pcm = ReadAll(*encoder);
  // 20 ms windows, as devices deliver them: a whole number of 8 kHz steps.
  Feed(*decoder, pcm, rate / 50 * 2);
  return decoder->GetDigits();
}
} // namespace

TEST(DTMFDecoder, EveryKeyOnceAtBothRates) {
  const std::string keys = "0123456789ABCD*#";
  for (uint32_t rate : {8000u, 16000u}) {
    SCOPED_TRACE(rate);
    EXPECT_EQ(Detect(rate, keys, 100, 60), keys);
  }
  // Other rates are stepped at 8000 per second too.
  for (uint32_t rate : {11025u, 32000u, 48000u})
    EXPECT_EQ(Detect(rate, "1A#", 100, 60), "1A#") << rate;
  // Lower-case keys are generated as their upper-case pair.
  EXPECT_EQ(Detect(8000, "abcd", 100, 60), "ABCD");
}

TEST(DTMFDecoder, ShortKeysAreNotReportedLongKeysOnce) {
  // 40 ms is well short of the 521 steps (65 ms) of stability a key needs.
  EXPECT_EQ(Detect(8000, "5", 40, 100), "");
  EXPECT_EQ(Detect(16000, "5", 40, 100), "");
  EXPECT_EQ(Detect(8000, "5", 2000, 100), "5");
  EXPECT_EQ(Detect(8000, "55", 2000, 100), "55");
}

TEST(DTMFDecoder, ReportsAfterTheStabilityCount) {
  // Feeding one sample at a time: the key appears exactly kStableSteps steps
  // after the tone mask last changed, and never before.
  auto encoder = IDTMFEncoder::New(8000);
  encoder->AddDigit('7', 200, kAmplitude, false);
  auto pcm = ReadAll(*encoder);
  impl::DTMFDecoder decoder(8000);
  size_t reportedAt = 0;
  for (size_t i = 0; i < pcm.size() / 2; ++i) {
    Buffer one(pcm.data() + 2 * i, 2);
    decoder.Write(one);
    if (reportedAt == 0 && decoder.GetDigits()[0] != 0)
      reportedAt = i + 1;
  }
  EXPECT_STREQ(decoder.GetDigits(), "7");
  EXPECT_GE(reportedAt, impl::DTMFDecoder::kStableSteps);
  EXPECT_LT(reportedAt, 800u);
}

TEST(DTMFDecoder, LoweredKeysAreOffTheGrid) {
  // 60 Hz below the pair no resonator takes the tones as a key.
  EXPECT_EQ(Detect(8000, "1", 200, 60, true), "");
}

TEST(DTMFDecoder, TraceLineForEachKey) {
  PTrace::Capture capture(3);
  EXPECT_EQ(Detect(8000, "#", 100, 60), "#");
  EXPECT_TRUE(capture.Contains("INFO\tclass pelta::dsp::impl::DTMFDecoder\tdtmf detected '#' in PCM-16 stream"));
}

TEST(DTMFDecoder, WriteLeavesTheWindowAndKeepsState) {
  auto decoder = IDTMFDecoder::New(8000);
  auto render = std::dynamic_pointer_cast<io::IRender>(decoder);
  ASSERT_TRUE(render);
  EXPECT_EQ(render->GetFormat(), Format(8000, 16, 1));
  EXPECT_EQ(render->GetPosition(), 0u);

  auto encoder = IDTMFEncoder::New(8000);
  encoder->AddDigit('9', 150, kAmplitude, false);
  encoder->AddTone(0, 0, 50, 0);
  encoder->AddDigit('3', 150, kAmplitude, false);
  auto pcm = ReadAll(*encoder);
  // The first key's first half, then ClearDigits: the filters run on, so the
  // key is still heard when its second half arrives.
  Buffer first(pcm.data(), 1200);
  EXPECT_TRUE(render->Write(first));
  EXPECT_EQ(first.len, 1200u);
  EXPECT_EQ(first.data, pcm.data());
  decoder->ClearDigits();
  Buffer rest(pcm.data() + 1200, uint32_t(pcm.size() - 1200));
  render->Write(rest);
  EXPECT_STREQ(decoder->GetDigits(), "93");
  // Digits accumulate until cleared.
  Buffer last(pcm.data() + 3200, 2400);
  render->Write(last);
  EXPECT_STREQ(decoder->GetDigits(), "933");
  decoder->ClearDigits();
  EXPECT_STREQ(decoder->GetDigits(), "");
}

TEST(DTMFDecoder, NullWindowIsSilence) {
  auto decoder = IDTMFDecoder::New(8000);
  auto render = std::dynamic_pointer_cast<io::IRender>(decoder);
  auto encoder = IDTMFEncoder::New(8000);
  encoder->AddDigit('1', 50, kAmplitude, false);
  auto pcm = ReadAll(*encoder);
  // 50 ms of key, 20 ms of silence, 50 ms of key: no 65 ms stretch.
  Buffer a(pcm.data(), uint32_t(pcm.size()));
  render->Write(a);
  Buffer gap(nullptr, 320);
  render->Write(gap);
  EXPECT_EQ(gap.len, 320u);
  Buffer b(pcm.data(), uint32_t(pcm.size()));
  render->Write(b);
  EXPECT_STREQ(decoder->GetDigits(), "");
}

TEST(DTMFDecoder, RefusesRateZero) {
  EXPECT_FALSE(IDTMFDecoder::New(0));
  EXPECT_TRUE(IDTMFDecoder::New(11025));
}

TEST(DTMFDecoder, MaskToKey) {
  const std::string lows = "147*", mids = "2580", highs = "369#", tops = "ABCD";
  const std::string* columns[] = {&lows, &mids, &highs, &tops};
  for (int high = 0; high < 4; ++high)
    for (int low = 0; low < 4; ++low)
      EXPECT_EQ(impl::KeyOfMask((0x10u << high) | (1u << low)), (*columns[high])[low]);
  for (uint32_t mask : {0x00u, 0x01u, 0x10u, 0x13u, 0x31u, 0x33u, 0xFFu})
    EXPECT_EQ(impl::KeyOfMask(mask), 0) << mask;
}
