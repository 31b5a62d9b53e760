// G.711: every code of both laws against the standard's decision table, the
// encoder's choice at the segment edges, and the framing of Process.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "speech_g711.h"

using namespace pelta;
using namespace pelta::codec;
using namespace pelta::codec::impl;

namespace {

// The reconstruction levels as the standard tabulates them (16-bit scale).
int UlawLevel(uint8_t code) {
  const int c = ~code & 0xFF;
  const int exponent = (c >> 4) & 7;
  const int mantissa = c & 15;
  const int magnitude = 4 * (((2 * mantissa + 33) << exponent) - 33);
  return (c & 0x80) ? -magnitude : magnitude;
}

int AlawLevel(uint8_t code) {
  const int c = code ^ 0x55;
  const int exponent = (c >> 4) & 7;
  const int mantissa = c & 15;
  const int magnitude =
      exponent == 0 ? 8 * (2 * mantissa + 1) : 8 * ((2 * mantissa + 33) << (exponent - 1));
  return (c & 0x80) ? magnitude : -magnitude;
}

std::vector<uint8_t> Samples(std::initializer_list<int16_t> values) {
  std::vector<uint8_t> bytes(values.size() * 2);
  std::memcpy(bytes.data(), std::data(values), bytes.size());
  return bytes;
}

int16_t SampleAt(const std::vector<uint8_t>& bytes, size_t i) {
  int16_t s;
  std::memcpy(&s, bytes.data() + 2 * i, 2);
  return s;
}

} // namespace

TEST(G711, AllCodesDecodeToTheirLevelAndEncodeBack) {
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(code);
    const int16_t u = UlawToLinear(uint8_t(code));
    const int16_t a = AlawToLinear(uint8_t(code));
    EXPECT_EQ(u, UlawLevel(uint8_t(code)));
    EXPECT_EQ(a, AlawLevel(uint8_t(code)));
    // u-law has a negative zero (0x7F); it encodes back as the positive one.
    EXPECT_EQ(LinearToUlaw(u), code == 0x7F ? 0xFF : code);
    EXPECT_EQ(LinearToAlaw(a), code);
  }
}

TEST(G711, EncodingStaysWithinTheSegmentStep) {
  // The level a sample codes to is within its segment's step, keeps its
  // sign, and stays put at the segment edges.
  for (int v = -32768; v <= 32767; v += 7) {
    const int16_t s = int16_t(v);
    const int u = UlawToLinear(LinearToUlaw(s));
    const int a = AlawToLinear(LinearToAlaw(s));
    EXPECT_LE(std::abs(u - v), std::max(4, std::abs(v) / 16 + 132)) << v;
    EXPECT_LE(std::abs(a - v), std::max(8, std::abs(v) / 16 + 16)) << v;
    if (v > 0) {
      EXPECT_GE(u, 0) << v;
      EXPECT_GT(a, 0) << v;
    }
  }
  EXPECT_EQ(LinearToUlaw(0), 0xFF);
  EXPECT_EQ(LinearToAlaw(0), 0xD5);
  EXPECT_EQ(UlawToLinear(0xFF), 0);
  // A-law has no zero level: its smallest positive level stands for it.
  EXPECT_EQ(AlawToLinear(0xD5), 8);
  // Clipping at full scale.
  EXPECT_EQ(LinearToUlaw(32767), 0x80);
  EXPECT_EQ(LinearToUlaw(-32768), 0x00);
  EXPECT_EQ(LinearToAlaw(32767), 0xAA);
  EXPECT_EQ(LinearToAlaw(-32768), 0x2A);
}

TEST(G711, EncoderTakesWholeSamplesWhileRoomLasts) {
  SpeechG711 codec(e_g711u, true);
  EXPECT_EQ(codec.GetType(), e_g711u);
  auto pcm = Samples({0, 1000, -1000, 32767});
  pcm.push_back(0x12); // half a sample stays behind
  std::vector<uint8_t> coded(3, 0xAA);
  Buffer in(pcm.data(), uint32_t(pcm.size()));
  Buffer out(coded.data(), uint32_t(coded.size()));
  EXPECT_TRUE(codec.Process(in, out));
  EXPECT_EQ(out.len, 0u);
  EXPECT_EQ(in.len, 3u); // one sample and the odd byte
  EXPECT_EQ(coded[0], 0xFF);
  EXPECT_EQ(coded[1], LinearToUlaw(1000));
  EXPECT_EQ(coded[2], LinearToUlaw(-1000));

  std::vector<uint8_t> more(4, 0xAA);
  Buffer rest(more.data(), 4);
  codec.Process(in, rest);
  EXPECT_EQ(in.len, 1u);
  EXPECT_EQ(rest.len, 3u);
  EXPECT_EQ(more[0], 0x80);
}

TEST(G711, DecoderFramingAndLostPackets) {
  SpeechG711 codec(e_g711a, false);
  std::vector<uint8_t> coded = {0xD5, 0x55, 0xAA};
  std::vector<uint8_t> pcm(5, 0xEE);
  Buffer in(coded.data(), 3);
  Buffer out(pcm.data(), 5);
  codec.Process(in, out);
  EXPECT_EQ(in.len, 1u);
  EXPECT_EQ(out.len, 1u);
  EXPECT_EQ(SampleAt(pcm, 0), 8);
  EXPECT_EQ(SampleAt(pcm, 1), -8);
  EXPECT_EQ(pcm[4], 0xEE);

  // A lost packet (null input) fills the output with silence, whole samples
  // only, and leaves the input window alone.
  std::vector<uint8_t> silence(7, 0xEE);
  Buffer lost(nullptr, 10);
  Buffer room(silence.data(), 7);
  codec.Process(lost, room);
  EXPECT_EQ(lost.len, 10u);
  EXPECT_EQ(room.len, 1u);
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(silence[i], 0) << i;
  EXPECT_EQ(silence[6], 0xEE);
}

TEST(G711, NullWindowsOnTheOtherSides) {
  // An encoder given a null input codes silence.
  SpeechG711 encoder(e_g711u, true);
  std::vector<uint8_t> coded(4, 0xAA);
  Buffer in(nullptr, 6);
  Buffer out(coded.data(), 4);
  encoder.Process(in, out);
  EXPECT_EQ(in.len, 0u);
  EXPECT_EQ(out.len, 1u);
  EXPECT_EQ(coded[0], 0xFF);
  EXPECT_EQ(coded[2], 0xFF);
  EXPECT_EQ(coded[3], 0xAA);

  // A null output drops what is coded but still consumes the input.
  SpeechG711 decoder(e_g711u, false);
  std::vector<uint8_t> bytes = {1, 2, 3};
  Buffer src(bytes.data(), 3);
  Buffer sink(nullptr, 4);
  decoder.Process(src, sink);
  EXPECT_EQ(src.len, 1u);
  EXPECT_EQ(sink.len, 0u);
}
