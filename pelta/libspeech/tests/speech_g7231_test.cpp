// G.723.1 over libavcodec: a tone survives the round trip, the framing takes
// whole frames of each kind, and every concealment path yields whole frames.
#include <gtest/gtest.h>

#include <vector>

#include "libspeech/g7231_decoder.h"
#include "libspeech/g7231_encoder.h"
#include "pelta/codec/speech.h"
#include "tone_analysis.h"

using namespace pelta;
using namespace pelta::codec;
using namespace speech_test;

namespace {

std::vector<uint8_t> Encode(ISpeech& encoder, std::vector<uint8_t> pcm) {
  std::vector<uint8_t> coded(pcm.size() / 480 * 24);
  Buffer in(pcm.data(), uint32_t(pcm.size()));
  Buffer out(coded.data(), uint32_t(coded.size()));
  encoder.Process(in, out);
  EXPECT_EQ(in.len, 0u);
  EXPECT_EQ(out.len, 0u);
  return coded;
}

std::vector<uint8_t> Decode(ISpeech& decoder, std::vector<uint8_t> coded, size_t frames) {
  std::vector<uint8_t> pcm(frames * 480);
  Buffer in(coded.data(), uint32_t(coded.size()));
  Buffer out(pcm.data(), uint32_t(pcm.size()));
  decoder.Process(in, out);
  EXPECT_EQ(in.len, 0u);
  EXPECT_EQ(out.len, 0u);
  return pcm;
}

} // namespace

TEST(G7231, ToneKeepsItsFrequencyAndEnergy) {
  auto encoder = ISpeech::New(e_u8k, true);
  auto decoder = ISpeech::New(e_u8k, false);
  ASSERT_TRUE(encoder && decoder);
  for (double freq : {440.0, 1000.0}) {
    SCOPED_TRACE(freq);
    const auto pcm = SineBytes(freq, 8000, 8000, 240 * 50);
    const auto coded = Encode(*encoder, pcm);
    for (size_t i = 0; i < coded.size(); i += 24)
      EXPECT_EQ(coded[i] & 3, 0) << "frame " << i / 24 << " is not a 6.3 kbit/s frame";
    const auto decoded = ToSamples(Decode(*decoder, coded, 50), 240 * 5);
    const auto original = ToSamples(pcm, 240 * 5);
    EXPECT_NEAR(StrongestFrequency(decoded, 8000, 200, 3500), freq, 20);
    const double ratio = Rms(decoded) / Rms(original);
    EXPECT_GT(ratio, 0.5);
    EXPECT_LT(ratio, 2.0);
  }
}

TEST(G7231, EncoderLeavesPartialFramesAndNeedsRoom) {
  auto encoder = ISpeech::New(e_u8k, true);
  std::vector<uint8_t> pcm(479, 0);
  std::vector<uint8_t> coded(48, 0xAA);
  Buffer in(pcm.data(), 479);
  Buffer out(coded.data(), 48);
  encoder->Process(in, out);
  EXPECT_EQ(in.len, 479u);
  EXPECT_EQ(out.len, 48u);

  // Three frames of input, room for one and a half: one frame coded.
  std::vector<uint8_t> three(1440 + 10, 0);
  Buffer more(three.data(), uint32_t(three.size()));
  Buffer room(coded.data(), 36);
  encoder->Process(more, room);
  EXPECT_EQ(more.len, 960u + 10);
  EXPECT_EQ(room.len, 12u);

  // A null input codes silence.
  Buffer silence(nullptr, 960);
  Buffer out2(coded.data(), 48);
  encoder->Process(silence, out2);
  EXPECT_EQ(silence.len, 0u);
  EXPECT_EQ(out2.len, 0u);
  EXPECT_EQ(coded[0] & 3, 0);
}

TEST(G7231, DecoderTakesFramesBySizeBits) {
  auto encoder = ISpeech::New(e_u8k, true);
  auto decoder = ISpeech::New(e_u8k, false);
  const auto active = Encode(*encoder, SineBytes(700, 6000, 8000, 480));

  // 24-byte frame, 4-byte descriptor (low bits 10), 1-byte untransmitted
  // frame (11), 20-byte 5.3 kbit/s frame (01), then 3 bytes of a 24-byte
  // frame that must wait.
  std::vector<uint8_t> stream(active.begin(), active.begin() + 24);
  for (uint8_t b : {0x02, 0x10, 0x20, 0x05})
    stream.push_back(b);
  stream.push_back(0x03);
  stream.push_back(0x01);
  stream.resize(stream.size() + 19, 0);
  for (int i = 24; i < 27; ++i)
    stream.push_back(active[i]);

  std::vector<uint8_t> pcm(480 * 6, 0xEE);
  Buffer in(stream.data(), uint32_t(stream.size()));
  Buffer out(pcm.data(), uint32_t(pcm.size()));
  decoder->Process(in, out);
  EXPECT_EQ(in.len, 3u);
  EXPECT_EQ(in.data, stream.data() + 24 + 4 + 1 + 20);
  EXPECT_EQ(out.len, 480u * 2);

  // Exactly a descriptor's bytes: taken as one 4-byte frame.
  const uint8_t only[4] = {0x06, 0, 0, 0};
  Buffer sidOnly(const_cast<uint8_t*>(only), 4);
  Buffer room(pcm.data(), 480);
  decoder->Process(sidOnly, room);
  EXPECT_EQ(sidOnly.len, 0u);
  EXPECT_EQ(room.len, 0u);

  // No room for a whole frame of output: nothing is taken.
  Buffer again(stream.data(), 24);
  Buffer tight(pcm.data(), 479);
  decoder->Process(again, tight);
  EXPECT_EQ(again.len, 24u);
  EXPECT_EQ(tight.len, 479u);
}

TEST(G7231, ConcealmentYieldsWholeFrames) {
  auto encoder = ISpeech::New(e_u8k, true);
  auto decoder = ISpeech::New(e_u8k, false);
  const auto coded = Encode(*encoder, SineBytes(500, 8000, 8000, 240 * 10));
  Decode(*decoder, coded, 10);

  // A lost packet after speech: whole frames carrying the speech on, the
  // part of the window short of a frame left alone.
  std::vector<uint8_t> pcm(480 * 2 + 100, 0xEE);
  Buffer lost(nullptr, 24);
  Buffer out(pcm.data(), uint32_t(pcm.size()));
  decoder->Process(lost, out);
  EXPECT_EQ(lost.len, 24u);
  EXPECT_EQ(out.len, 100u);
  EXPECT_GT(Rms(ToSamples({pcm.begin(), pcm.begin() + 480})), 100.0);
  EXPECT_EQ(pcm[960], 0xEE);

  // From the third lost frame in a row the output is muted, never noise.
  std::vector<uint8_t> later(480 * 6, 0xEE);
  Buffer lost2(nullptr, 0);
  Buffer out2(later.data(), uint32_t(later.size()));
  decoder->Process(lost2, out2);
  EXPECT_EQ(out2.len, 0u);
  for (uint8_t b : later)
    ASSERT_EQ(b, 0);
  // Good frames afterwards play again.
  std::vector<uint8_t> back(480 * 4);
  Buffer in5(const_cast<uint8_t*>(coded.data()), 96);
  Buffer out5(back.data(), uint32_t(back.size()));
  decoder->Process(in5, out5);
  EXPECT_EQ(out5.len, 0u);
  EXPECT_GT(Rms(ToSamples({back.end() - 480, back.end()})), 1000.0);

  // A damaged frame (forbidden pitch code) still yields one frame, and the
  // stream goes on decoding afterwards.
  auto fresh = ISpeech::New(e_u8k, false);
  std::vector<uint8_t> damaged(24, 0xFF);
  damaged[0] = 0xFC;
  std::vector<uint8_t> stream(damaged);
  for (int i = 0; i < 48; ++i)
    stream.push_back(coded[i]);
  std::vector<uint8_t> three(480 * 3);
  Buffer in3(stream.data(), uint32_t(stream.size()));
  Buffer out3(three.data(), uint32_t(three.size()));
  fresh->Process(in3, out3);
  EXPECT_EQ(in3.len, 0u);
  EXPECT_EQ(out3.len, 0u);

  // A null output consumes frames and drops the samples.
  Buffer in4(const_cast<uint8_t*>(coded.data()), 48);
  Buffer sink(nullptr, 480 * 2);
  fresh->Process(in4, sink);
  EXPECT_EQ(in4.len, 0u);
  EXPECT_EQ(sink.len, 0u);
}

TEST(G7231Wrappers, RefuseWhatTheCoderCannotDo) {
  EXPECT_FALSE(libspeech::IG7231Encoder::New(true, true));
  auto encoder = libspeech::IG7231Encoder::New(true, false);
  ASSERT_TRUE(encoder);
  std::vector<int16_t> pcm(240);
  std::vector<uint8_t> frame(24, 0xAA);
  EXPECT_FALSE(encoder->Encode(pcm, 1, frame)); // 5.3 kbit/s
  EXPECT_FALSE(encoder->Encode({pcm.data(), 239}, libspeech::kG7231Rate63, frame));
  EXPECT_FALSE(encoder->Encode(pcm, libspeech::kG7231Rate63, {frame.data(), 23}));
  EXPECT_EQ(frame[0], 0xAA);
  EXPECT_TRUE(encoder->Encode(pcm, libspeech::kG7231Rate63, frame));

  auto decoder = libspeech::IG7231Decoder::New(true);
  ASSERT_TRUE(decoder);
  std::vector<int16_t> out(240, 77);
  // A frame shorter than its kind is concealed, never read past its end.
  const uint8_t cut[2] = {0x00, 0x12};
  EXPECT_TRUE(decoder->Decode(cut, false, out));
  EXPECT_FALSE(decoder->Decode(frame, false, {out.data(), 239}));
}

TEST(G7231, GarbageFromTheNetworkDecodesFrameByFrame) {
  // Random bytes: every frame kind and every forbidden code turns up; each
  // frame taken gives exactly one frame of samples and nothing is overrun.
  auto decoder = ISpeech::New(e_u8k, false);
  uint32_t seed = 12345;
  std::vector<uint8_t> stream(4000);
  for (uint8_t& b : stream) {
    seed = seed * 1103515245 + 12345;
    b = uint8_t(seed >> 16);
  }
  std::vector<uint8_t> pcm(480 * 4000);
  Buffer in(stream.data(), uint32_t(stream.size()));
  Buffer out(pcm.data(), uint32_t(pcm.size()));
  decoder->Process(in, out);
  EXPECT_LT(in.len, 24u);
  EXPECT_EQ(out.len % 480, 0u);
  EXPECT_GT(out.len, 0u);
}
