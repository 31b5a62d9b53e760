// The codec registry: which codecs exist, their names and descriptions, the
// factory's choice of codec object, and coded silence frames.
#include <gtest/gtest.h>

#include <vector>

#include "pelta/codec/speech.h"

using namespace pelta;
using namespace pelta::codec;

TEST(SpeechRegistry, KnownTypes) {
  struct Row { uint32_t type; const char* name; uint32_t rate, frameSamples, frameBytes, perPacket; };
  const Row rows[] = {
      {1, "g711u", 8000, 1, 1, 240},   {2, "g711a", 8000, 1, 1, 240},
      {20, "u8k", 8000, 240, 24, 1},   {80, "u16k", 16000, 320, 121, 1},
      {81, "u32k", 32000, 640, 121, 1},
  };
  for (const Row& r : rows) {
    // The raw numbers are cast to E_Type so the numeric values of the enum are checked too.
    const E_Type type = E_Type(r.type);
    SCOPED_TRACE(r.name);
    EXPECT_TRUE(ISpeech::Exists(type));
    EXPECT_STREQ(ISpeech::QueryName(type), r.name);
    const SpeechInfo info = ISpeech::QueryInfo(type);
    EXPECT_EQ(info.type, type);
    // Every type is mono 16-bit at its own sample rate.
    EXPECT_EQ(info.format, Format(r.rate, 16, 1));
    EXPECT_EQ(info.frameSamples, r.frameSamples);
    EXPECT_EQ(info.frameBytes, r.frameBytes);
    EXPECT_EQ(info.framesPerPacket, r.perPacket);
    // Both the encoder and the decoder object must report the type they were made for.
    for (bool encoder : {true, false}) {
      auto codec = ISpeech::New(type, encoder);
      ASSERT_TRUE(codec) << (encoder ? "encoder" : "decoder");
      EXPECT_EQ(codec->GetType(), type);
    }
  }
}

TEST(SpeechRegistry, UnknownTypes) {
  // Neighbours of the known values 1, 2, 20, 80 and 81, plus 0 and the largest 32-bit value.
  for (uint32_t t : {0u, 3u, 7u, 19u, 21u, 79u, 82u, 0xFFFFFFFFu}) {
    const E_Type type = E_Type(t);
    EXPECT_FALSE(ISpeech::Exists(type)) << t;
    EXPECT_FALSE(ISpeech::New(type, true)) << t;
    EXPECT_FALSE(ISpeech::New(type, false)) << t;
    EXPECT_STREQ(ISpeech::QueryName(type), "") << t;
    const SpeechInfo info = ISpeech::QueryInfo(type);
    // An unknown type gives an all-zero info: type 0, sample rate 0, frame size 0.
    EXPECT_EQ(info.type, E_Type(0));
    EXPECT_EQ(info.format.sampleRate, 0u);
    EXPECT_EQ(info.frameBytes, 0u);
  }
}

TEST(SpeechRegistry, SilenceFrames) {
  struct Row { uint32_t type; std::vector<uint8_t> frame; };
  // One byte for the G.711 and G.722.1 types, 24 zero bytes for u8k.
  const Row rows[] = {
      {1, {0xFF}},
      {2, {0xD5}},
      {80, {0x00}},
      {81, {0x00}},
      {20, std::vector<uint8_t>(24, 0x00)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.type);
    std::vector<uint8_t> room(30, 0xAA);
    Buffer out(room.data(), uint32_t(room.size()));
    ASSERT_TRUE(ISpeech::MakeSilenceFrame(E_Type(r.type), out));
    // The window advances by exactly the frame's size.
    EXPECT_EQ(out.len, room.size() - r.frame.size());
    EXPECT_EQ(out.data, room.data() + r.frame.size());
    EXPECT_TRUE(std::equal(r.frame.begin(), r.frame.end(), room.begin()));
    // The byte after the frame keeps its 0xAA.
    EXPECT_EQ(room[r.frame.size()], 0xAA);

    // Exactly too little room: nothing written, nothing advanced.
    std::vector<uint8_t> tight(r.frame.size() - 1, 0xAA);
    Buffer small(tight.data(), uint32_t(tight.size()));
    EXPECT_FALSE(ISpeech::MakeSilenceFrame(E_Type(r.type), small));
    EXPECT_EQ(small.len, tight.size());
    EXPECT_EQ(small.data, tight.data());
    for (uint8_t b : tight)
      EXPECT_EQ(b, 0xAA);
  }
}

TEST(SpeechRegistry, SilenceFrameEdges) {
  uint8_t byte = 0xAA;
  Buffer out(&byte, 1);
  // Type 7 is unknown: the call fails and the byte is untouched.
  EXPECT_FALSE(ISpeech::MakeSilenceFrame(E_Type(7), out));
  EXPECT_EQ(out.len, 1u);
  EXPECT_EQ(byte, 0xAA);

  // A null window takes the frame's room without bytes behind it.
  Buffer null(nullptr, 30);
  EXPECT_TRUE(ISpeech::MakeSilenceFrame(e_u8k, null));
  // 30 − 24 = 6: the length and the offset are both counted while data stays null.
  EXPECT_EQ(null.len, 6u);
  EXPECT_EQ(null.data, nullptr);
}
