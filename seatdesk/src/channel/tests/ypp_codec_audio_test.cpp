// The codec adapter: what a codec id is, opening, one packet of encoding,
// and decoding that ends on empty or truncated payloads.
#include <gtest/gtest.h>

#include "channel/ypp_codec_audio.h"
#include "channel_test_util.h"
#include "pelta/codec/speech.h"
#include "pelta/util/pipe_buffer.h"

using namespace channeltest;
using pelta::util::IPipeBuffer;

namespace {

// Ids 1-199 are audio, 200-399 video and 400-599 data, anything else none; an audio id is usable
// only when the speech library gives it a valid format, so 30 and 199 are audio but unusable.
TEST(YPPCodecTest, KindAndUsabilityFollowTheIdRangesAndTheLibrary) {
  struct Case {
    unsigned id;
    YPPCodec::E_Kind kind;
    bool usable;
  };
  const Case cases[] = {
      {0, YPPCodec::e_kindNone, false},   {1, YPPCodec::e_kindAudio, true},   {2, YPPCodec::e_kindAudio, true},
      {20, YPPCodec::e_kindAudio, true},  {30, YPPCodec::e_kindAudio, false}, {80, YPPCodec::e_kindAudio, true},
      {81, YPPCodec::e_kindAudio, true},  {199, YPPCodec::e_kindAudio, false}, {200, YPPCodec::e_kindVideo, false},
      {399, YPPCodec::e_kindVideo, false}, {400, YPPCodec::e_kindData, false}, {599, YPPCodec::e_kindData, false},
      {600, YPPCodec::e_kindNone, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(YPPCodec::GetKind(c.id), c.kind) << c.id;
    EXPECT_EQ(YPPCodec::IsUsable(c.id), c.usable) << c.id;
  }
}

// Each usable id is opened both ways; the adapter's description must match the library's, with
// samples per packet equal to samples per frame × frames per packet.
TEST(YPPCodecAudioTest, OpenCopiesTheCodecDescriptionAndCloseEmptiesIt) {
  for (unsigned id : kUsable) {
    for (int encoder : {0, 1}) {
      YPPCodecAudio codec;
      ASSERT_EQ(codec.Open(id, encoder), 1) << id;
      EXPECT_TRUE(codec.IsOpen());
      const auto expected = pelta::codec::ISpeech::QueryInfo(pelta::codec::E_Type(id));
      EXPECT_EQ(codec.GetInfo().GetCodec(), id);
      EXPECT_EQ(codec.GetInfo().GetSpeechInfo().format, expected.format);
      EXPECT_EQ(codec.GetInfo().GetPacketSamples(), expected.frameSamples * expected.framesPerPacket);
      EXPECT_EQ(codec.GetInfo().GetDirection(), encoder);
      codec.Close();
      EXPECT_FALSE(codec.IsOpen());
      // Close returns the description to its empty default, format included.
      EXPECT_TRUE(codec.GetInfo().IsEmpty());
      EXPECT_EQ(codec.GetInfo().GetSpeechInfo().format, pelta::Format());
    }
  }
  // An unusable audio id and a video id both fail to create a speech codec, so Open returns 0 and
  // leaves the adapter closed.
  for (unsigned id : {30u, 200u}) {
    YPPCodecAudio codec;
    EXPECT_EQ(codec.Open(id, 1), 0) << id;
    EXPECT_FALSE(codec.IsOpen());
  }
}

// With no speech codec, both calls return 0 before touching the queue or the frame.
TEST(YPPCodecAudioTest, ClosedCodecRefusesWork) {
  YPPCodecAudio codec;
  auto pcm = IPipeBuffer::New();
  YRTPFrame frame;
  EXPECT_EQ(codec.Encode(*pcm, frame), 0);
  EXPECT_EQ(codec.Decode(nullptr, *pcm), 0);
}

TEST(YPPCodecAudioTest, EncodeWaitsForAWholePacketAndTakesExactlyOne) {
  YPPCodecAudio codec;
  ASSERT_EQ(codec.Open(20, 1), 1); // G.723.1: 240 samples, 24 bytes
  auto pcm = IPipeBuffer::New();
  YRTPFrame frame;
  pelta::Buffer window;
  // 400 samples, 800 bytes; the two writes below take bytes 0-319 and 320-799, so the queue holds
  // one continuous tone.
  auto tone = Sine(700, 6000, 8000, 400);
  window = pelta::Buffer(tone.data(), 320 * 2 / 2);
  pcm->Write(window);
  // 320 bytes is less than one 480-byte packet: Encode succeeds, leaves the payload empty and
  // takes nothing.
  ASSERT_EQ(codec.Encode(*pcm, frame), 1);
  EXPECT_EQ(frame.GetPayloadSize(), 0u);
  EXPECT_EQ(pcm->GetSize(), 320u);

  window = pelta::Buffer(tone.data() + 320, 480);
  pcm->Write(window);
  // One packet is encoded per call however much PCM is queued; looping is the caller's job.
  ASSERT_EQ(codec.Encode(*pcm, frame), 1);
  EXPECT_EQ(frame.GetPayloadSize(), 24u);
  EXPECT_EQ(pcm->GetSize(), 320u); // 800 queued, one packet of 480 taken
}

// A decoder fed frames with payloads that are empty, truncated or whole.
TEST(YPPCodecAudioTest, DecodeEndsWhenThePayloadIsUsedOrCannotBeUsed) {
  struct Case {
    const char* name;
    unsigned codec;
    size_t payload;   // bytes of a real coded packet kept
    uint32_t pcmBytes; // PCM the decode adds
  };
  // G.711 codes one byte per sample, so any byte count decodes, 7 into 14 bytes; a cut-short
  // G.723.1 or G.722.1 packet yields no PCM, and an empty payload never reaches the codec.
  const Case cases[] = {
      {"g711 empty", 1, 0, 0},      {"g711 whole", 1, 240, 480}, {"g711 odd", 1, 7, 14},
      {"g7231 empty", 20, 0, 0},    {"g7231 truncated", 20, 10, 0}, {"g7231 whole", 20, 24, 480},
      {"g7221 empty", 80, 0, 0},    {"g7221 truncated", 80, 30, 0},
  };
  for (const Case& c : cases) {
    YPPCodecAudio encoder, decoder;
    ASSERT_EQ(encoder.Open(c.codec, 1), 1);
    ASSERT_EQ(decoder.Open(c.codec, 0), 1);
    auto pcm = IPipeBuffer::New();
    // Exactly one packet of tone is queued, so the encoder produces one whole coded packet.
    auto tone = Sine(500, 5000, encoder.GetInfo().GetSpeechInfo().format.sampleRate,
                     encoder.GetInfo().GetPacketSamples());
    pelta::Buffer window(tone.data(), uint32_t(tone.size()));
    pcm->Write(window);
    YRTPFrame coded;
    ASSERT_EQ(encoder.Encode(*pcm, coded), 1);
    // The kept length must not exceed what was really coded.
    ASSERT_GE(coded.GetPayloadSize(), c.payload) << c.name;
    coded.SetPayloadSize(c.payload);

    auto out = IPipeBuffer::New();
    // Decode succeeds in every case, including the truncated ones that yield nothing.
    EXPECT_EQ(decoder.Decode(&coded, *out), 1) << c.name;
    // Never concealment: a present frame is not a lost one.
    EXPECT_EQ(out->GetSize(), c.pcmBytes) << c.name;
  }
}

TEST(YPPCodecAudioTest, ALostPacketIsConcealedAsOnePacket) {
  for (unsigned id : kUsable) {
    YPPCodecAudio decoder;
    ASSERT_EQ(decoder.Open(id, 0), 1);
    auto out = IPipeBuffer::New();
    // A null frame stands for a lost packet: the decoder conceals exactly one packet's worth of
    // PCM, whatever the codec.
    EXPECT_EQ(decoder.Decode(nullptr, *out), 1);
    EXPECT_EQ(out->GetSize(), decoder.GetInfo().GetPacketPCM()) << id;
  }
}

} // namespace
