// The codecs and the DTMF pair as a program sees them: through libpelta.so's
// exports only, facets reached by casts across the library boundary.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pelta/codec/speech.h"
#include "pelta/dsp/dtmf_decoder.h"
#include "pelta/dsp/dtmf_encoder.h"
#include "pelta/io/render.h"
#include "pelta/io/source.h"

using namespace pelta;
using namespace pelta::codec;

TEST(SpeechLibrary, EveryCodecEncodesAndDecodesAPacket) {
  for (E_Type type : {e_g711u, e_g711a, e_u8k, e_u16k, e_u32k}) {
    SCOPED_TRACE(ISpeech::QueryName(type));
    const SpeechInfo info = ISpeech::QueryInfo(type);
    auto encoder = ISpeech::New(type, true);
    auto decoder = ISpeech::New(type, false);
    ASSERT_TRUE(encoder && decoder);
    // One network packet's worth of PCM: a whole number of coded frames.
    const uint32_t samples = info.frameSamples * info.framesPerPacket;
    std::vector<uint8_t> pcm(samples * 2, 0);
    for (uint32_t i = 0; i < samples; ++i) {
      // A square wave of ±3000 with a 40-sample period.
      const int16_t s = int16_t(i % 40 < 20 ? 3000 : -3000);
      std::memcpy(pcm.data() + 2 * i, &s, 2);
    }
    // Room for one packet of coded frames at the registry's frame size.
    std::vector<uint8_t> coded(info.frameBytes * info.framesPerPacket);
    Buffer in(pcm.data(), uint32_t(pcm.size()));
    Buffer out(coded.data(), uint32_t(coded.size()));
    ASSERT_TRUE(encoder->Process(in, out));
    EXPECT_EQ(in.len, 0u);
    // Coded bytes are the used part of the window; only those are fed to the decoder.
    const uint32_t codedBytes = uint32_t(coded.size()) - out.len;
    EXPECT_GT(codedBytes, 0u);

    std::vector<uint8_t> back(pcm.size());
    Buffer cin(coded.data(), codedBytes);
    Buffer dout(back.data(), uint32_t(back.size()));
    ASSERT_TRUE(decoder->Process(cin, dout));
    EXPECT_EQ(cin.len, 0u);
    EXPECT_EQ(dout.len, 0u);
  }
}

TEST(SpeechLibrary, KeysThroughTheLibrary) {
  auto encoder = dsp::IDTMFEncoder::New(8000);
  auto decoder = dsp::IDTMFDecoder::New(8000);
  // Both facets are reached by dynamic casts on the objects the library returned.
  auto source = std::dynamic_pointer_cast<io::ISource>(encoder);
  auto render = std::dynamic_pointer_cast<io::IRender>(decoder);
  ASSERT_TRUE(source && render);
  for (char key : {'1', '5', '9', '#'}) {
    // Each key is followed by an AddTone call, all queued before any samples are read.
    encoder->AddDigit(key, 100, 16000, false);
    encoder->AddTone(0, 0, 60, 0);
  }
  // The whole queued signal is read in one window of the source's full length, then rendered in
  // one write.
  std::vector<uint8_t> pcm(source->GetLength());
  Buffer window(pcm.data(), uint32_t(pcm.size()));
  source->Read(window);
  Buffer all(pcm.data(), uint32_t(pcm.size()));
  render->Write(all);
  EXPECT_STREQ(decoder->GetDigits(), "159#");
}
