// The frame header's bytes, the reflector reply's layout and which
// tunnelled blocks count as frames.
#include <gtest/gtest.h>

#include "media/udp_reflect_data.h"
#include "media/yrtp_frame.h"
#include "media/yrtp_tunnel.h"

namespace {

// A default frame is a whole header of version 01 with no payload: IsValid holds, yet the tunnel's
// Accept would refuse it for lacking a payload byte.
TEST(MediaFrame, NewFrameIsTheVersionByteAndSevenZeros) {
  YRTPFrame frame;
  EXPECT_EQ(frame, (PBYTEArray{0x40, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(frame.IsValid());
  EXPECT_EQ(frame.GetPayloadSize(), 0u);
  EXPECT_FALSE(frame.GetMarker());
}

// Byte 0 reads 0x48, the version bits 0x40 plus the marker 0x08; 0xBEEF lands in bytes 2-3 high
// byte first and the timestamp in bytes 4-7; payload byte 1 stays 0 because SetPayloadSize
// zero-fills.
TEST(MediaFrame, FieldsAreBigEndianAtTheirOffsets) {
  YRTPFrame frame;
  frame.SetChannel(0);
  frame.SetSequence(0xBEEF);
  frame.SetTimestamp(0x01020304);
  frame.SetMarker(true);
  frame.SetPayloadSize(3);
  frame.GetPayload()[0] = 0xAA;
  frame.GetPayload()[2] = 0xCC;
  EXPECT_EQ(frame, (PBYTEArray{0x48, 0, 0xBE, 0xEF, 1, 2, 3, 4, 0xAA, 0, 0xCC}));
  EXPECT_EQ(frame.GetSequence(), 0xBEEF);
  EXPECT_EQ(frame.GetTimestamp(), 0x01020304u);
  EXPECT_TRUE(frame.GetMarker());
  // Clearing the marker must leave the version bits alone, taking byte 0 from 0x48 back to 0x40.
  frame.SetMarker(false);
  EXPECT_EQ(frame[0], 0x40);
  // All-ones values check that the top of each field's range survives the round trip unchanged.
  frame.SetSequence(0xFFFF);
  frame.SetTimestamp(0xFFFFFFFF);
  EXPECT_EQ(frame.GetSequence(), 0xFFFF);
  EXPECT_EQ(frame.GetTimestamp(), 0xFFFFFFFFu);
}

// Bytes 4-7 are 0, 0, 0, 240, so the timestamp reads 240, and the ninth byte is the one payload
// byte.
TEST(MediaFrame, ReceivedBytesKeepTheirHeader) {
  const uint8_t bytes[] = {0x40, 0, 0, 7, 0, 0, 0, 240, 9};
  YRTPFrame frame(bytes, sizeof bytes);
  EXPECT_EQ(frame.GetSequence(), 7);
  EXPECT_EQ(frame.GetTimestamp(), 240u);
  EXPECT_EQ(frame.GetPayloadSize(), 1u);
  // A short copy still reads as a header without running off the end.
  YRTPFrame shortFrame(bytes, 3);
  EXPECT_EQ(shortFrame.size(), YRTPFrame::kHeaderSize);
  // Only bytes 0-2 were copied, so the timestamp bytes 4-7 are padding and read 0.
  EXPECT_EQ(shortFrame.GetTimestamp(), 0u);
}

TEST(MediaFrame, VersionIsTheTopTwoBits) {
  for (int b = 0; b < 256; ++b) {
    const uint8_t byte = uint8_t(b);
    // Only bytes 0x40 to 0x7F carry version 01, a quarter of all byte values; the marker and low
    // bits never matter.
    EXPECT_EQ(YRTPFrame::HasVersion(&byte, 1), (b >> 6) == 1) << b;
  }
  EXPECT_FALSE(YRTPFrame::HasVersion(nullptr, 0));
}

TEST(MediaReflect, ReplyCarriesTheAddressReversedAndInverted) {
  const uint8_t probe[UDPReflectData::kProbeSize] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const IPPort seen(PIPSocket::Address(192, 168, 1, 20), 0x1389);
  const PBYTEArray reply = UDPReflectData::MakeReply(probe, seen);
  const PBYTEArray expected{1,          2,          3,          4,         5,          6, 7, 8, 9, 10,
                            uint8_t(~20), uint8_t(~1), uint8_t(~168), uint8_t(~192),
                            uint8_t(~0x13), uint8_t(~0x89)};
  EXPECT_EQ(reply, expected);
}

TEST(MediaReflect, OnlyAReplyToOurOwnProbeIsRead) {
  UDPReflectData probe;
  ASSERT_EQ(probe.size(), UDPReflectData::kProbeSize);
  const IPPort seen(PIPSocket::Address(203, 0, 113, 9), 5004);
  PBYTEArray reply = UDPReflectData::MakeReply(probe.data(), seen);
  IPPort read;
  ASSERT_TRUE(probe.ParseReply(reply.data(), reply.size(), read));
  EXPECT_EQ(read, seen);

  EXPECT_FALSE(probe.IsReply(reply.data(), reply.size() - 1));
  // Flipping bit 0 of byte 9, the last probe byte, makes the leading bytes differ from this
  // probe's.
  reply[9] ^= 1;
  EXPECT_FALSE(probe.ParseReply(reply.data(), reply.size(), read));
  UDPReflectData other;
  PBYTEArray foreign = UDPReflectData::MakeReply(other.data(), seen);
  // Two random probes match only by chance, so the expectation follows their actual equality.
  EXPECT_EQ(probe.IsReply(foreign.data(), foreign.size()), probe == other);
}

TEST(MediaTunnel, BlocksOfNineTo1024BytesWithVersionOneAreFrames) {
  struct Case {
    size_t length;
    uint8_t first;
    bool frame;
  };
  const Case cases[] = {
      {8, 0x40, false},    // header alone: nothing to play
      {9, 0x40, true},     // one payload byte
      {9, 0x48, true},     // marker set
      {9, 0x80, false},    // version 10
      {9, 0x00, false},    // version 00
      {1024, 0x40, true},  // the largest frame
      {1025, 0x40, false}, // longer than any frame may be: refused whole
      {65519, 0x40, false},
  };
  // Each block is zeros apart from byte 0, so only its length and first byte decide.
  for (const auto& c : cases) {
    PBYTEArray block(c.length, 0);
    block[0] = c.first;
    EXPECT_EQ(YRTPTunnel::Accept(block.data(), block.size()), c.frame) << c.length << " " << int(c.first);
  }
  EXPECT_FALSE(YRTPTunnel::Accept(nullptr, 0));
}

} // namespace
