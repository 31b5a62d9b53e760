// G.722.1 record framing, first against stand-in primitives that record what
// they are asked (so each framing rule shows on its own), then end to end on
// the real codec core.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pelta/codec/speech.h"
#include "speech_g7221.h"
#include "tone_analysis.h"

using namespace pelta;
using namespace pelta::codec;
using namespace speech_test;
using pelta::codec::impl::SpeechG7221;

namespace {

// One record per Encode call: the samples given, mode, bit count, room in the frame window, and
// the first sample, or 0 when no samples came.
struct EncodeCall {
  size_t samples;
  unsigned mode, bits;
  size_t room;
  int16_t first;
};

// Writes the frame's index into every byte of the frame.
class StandInEncoder : public libspeech::IG7221Encoder {
public:
  bool Encode(std::span<const int16_t> pcm, unsigned mode, unsigned bits,
              std::span<uint8_t> frame) override {
    // The first sample lets a test check the byte order of the input and whether a null input
    // arrived as zeros.
    calls.push_back({pcm.size(), mode, bits, frame.size(), pcm.empty() ? int16_t(0) : pcm[0]});
    // Each call fills exactly bits / 8 bytes with its 1-based call number. The bytes of the first
    // frame read 1, those of the second read 2, and anything past bits / 8 keeps its old value.
    std::memset(frame.data(), int(calls.size()), bits / 8);
    return true;
  }
  std::vector<EncodeCall> calls;
};

struct DecodeCall {
  std::vector<uint8_t> frame;
  unsigned mode, bits;
  size_t samples;
  bool erased;
};

// Fills the frame's samples with the call's number.
class StandInDecoder : public libspeech::IG7221Decoder {
public:
  unsigned Decode(std::span<const uint8_t> frame, unsigned mode, unsigned bits,
                  std::span<int16_t> pcm, bool erased) override {
    // The frame bytes are copied because the caller's window may be reused or freed after the
    // call.
    calls.push_back({{frame.begin(), frame.end()}, mode, bits, pcm.size(), erased});
    // Every sample of the n-th call's output is n, so a test can tell from the PCM which call
    // produced which frame.
    for (int16_t& s : pcm)
      s = int16_t(calls.size());
    return erased ? libspeech::e_g7221_erased : libspeech::e_g7221_ok;
  }
  std::vector<DecodeCall> calls;
};

// Reads the i-th 16-bit sample in host byte order. memcpy avoids an unaligned int16_t read.
int16_t SampleAt(const std::vector<uint8_t>& bytes, size_t i) {
  int16_t s;
  std::memcpy(&s, bytes.data() + 2 * i, 2);
  return s;
}

} // namespace

TEST(G7221Framing, EncoderWritesLengthPrefixedRecords) {
  struct Row { E_Type type; unsigned mode; uint32_t pcmBytes; };
  // u16k codes 640 PCM bytes (320 samples) per frame in mode 0. u32k codes 1280 bytes (640
  // samples) in mode 1.
  for (const Row& r : {Row{e_u16k, 0, 640}, Row{e_u32k, 1, 1280}}) {
    SCOPED_TRACE(r.type);
    auto primitive = std::make_shared<StandInEncoder>();
    SpeechG7221 codec(r.type, primitive);
    EXPECT_EQ(codec.GetType(), r.type);
    // Two whole frames plus 5 bytes; the 5 bytes are short of a frame and must stay in the input.
    std::vector<uint8_t> pcm(r.pcmBytes * 2 + 5, 0);
    // The first sample is stored as bytes 0x34, 0x12, so on a little-endian host the primitive
    // should see 0x1234.
    pcm[0] = 0x34;
    pcm[1] = 0x12;
    // 122 bytes of window followed by 60 guard bytes of 0xAA that must stay untouched.
    std::vector<uint8_t> coded(122 + 60, 0xAA);
    Buffer in(pcm.data(), uint32_t(pcm.size()));
    // The window holds exactly two records of 61 bytes, each a length byte followed by a 60-byte
    // frame.
    Buffer out(coded.data(), 122);
    codec.Process(in, out);
    EXPECT_EQ(in.len, 5u);
    EXPECT_EQ(out.len, 0u);
    ASSERT_EQ(primitive->calls.size(), 2u);
    for (const EncodeCall& call : primitive->calls) {
      EXPECT_EQ(call.samples, r.pcmBytes / 2);
      EXPECT_EQ(call.mode, r.mode);
      // 480 bits is 60 bytes, at both rates.
      EXPECT_EQ(call.bits, 480u);
      EXPECT_GE(call.room, 60u);
    }
    EXPECT_EQ(primitive->calls[0].first, 0x1234);
    // Record 1 is coded[0] = 60 and coded[1..60] = 1. Record 2 is coded[61] = 60 and
    // coded[62..121] = 2.
    EXPECT_EQ(coded[0], 60);
    EXPECT_EQ(coded[1], 1);
    EXPECT_EQ(coded[60], 1);
    EXPECT_EQ(coded[61], 60);
    EXPECT_EQ(coded[62], 2);
    EXPECT_EQ(coded[121], 2);
    EXPECT_EQ(coded[122], 0xAA);
  }
}

TEST(G7221Framing, EncoderNeedsAWholeFrameAndAWholeRecord) {
  auto primitive = std::make_shared<StandInEncoder>();
  SpeechG7221 codec(e_u16k, primitive);
  std::vector<uint8_t> pcm(1280);
  std::vector<uint8_t> coded(122);
  // 639 bytes is one byte short of a u16k frame.
  Buffer shortIn(pcm.data(), 639);
  Buffer out(coded.data(), 122);
  codec.Process(shortIn, out);
  Buffer in(pcm.data(), 1280);
  // 60 bytes is one byte short of a 61-byte record, so even whole input is not coded.
  Buffer tight(coded.data(), 60);
  codec.Process(in, tight);
  EXPECT_TRUE(primitive->calls.empty());
  EXPECT_EQ(shortIn.len, 639u);
  EXPECT_EQ(in.len, 1280u);
  EXPECT_EQ(tight.len, 60u);

  // A null input is silence.
  Buffer silence(nullptr, 640);
  // 61 bytes is exactly one record, so the null 640-byte input yields one call and both windows
  // are used up.
  Buffer room(coded.data(), 61);
  codec.Process(silence, room);
  ASSERT_EQ(primitive->calls.size(), 1u);
  EXPECT_EQ(primitive->calls[0].first, 0);
  EXPECT_EQ(silence.len, 0u);
  EXPECT_EQ(room.len, 0u);
}

TEST(G7221Framing, DecoderReadsRecords) {
  auto primitive = std::make_shared<StandInDecoder>();
  SpeechG7221 codec(e_u32k, primitive);
  // An empty record, a 60-byte record, a 40-byte record, then a record
  // whose bytes have not all arrived.
  std::vector<uint8_t> stream = {0};
  // Stream layout: [0], [60, 0..59], [40, forty 0x11 bytes], [60, ten 0x22 bytes]. The last record
  // is 50 bytes short.
  stream.push_back(60);
  for (int i = 0; i < 60; ++i)
    stream.push_back(uint8_t(i));
  stream.push_back(40);
  stream.insert(stream.end(), 40, 0x11);
  stream.push_back(60);
  stream.insert(stream.end(), 10, 0x22);

  std::vector<uint8_t> pcm(1280 * 4, 0xEE);
  Buffer in(stream.data(), uint32_t(stream.size()));
  Buffer out(pcm.data(), uint32_t(pcm.size()));
  codec.Process(in, out);
  // The incomplete record stays in the input: 1 length byte + 10 frame bytes = 11.
  EXPECT_EQ(in.len, 11u);
  // Four frames of room, three frames decoded (3 × 1280 bytes), 1280 bytes left.
  EXPECT_EQ(out.len, 1280u);
  ASSERT_EQ(primitive->calls.size(), 3u);

  const DecodeCall& silence = primitive->calls[0];
  // A zero-length record is decoded as the built-in 60-byte silence frame, not as an empty frame.
  const std::vector<uint8_t> builtIn(SpeechG7221::kSilenceFrame, SpeechG7221::kSilenceFrame + 60);
  EXPECT_EQ(silence.frame, builtIn);
  EXPECT_EQ(silence.bits, 480u);
  EXPECT_FALSE(silence.erased);
  EXPECT_EQ(silence.mode, 1u);
  EXPECT_EQ(silence.samples, 640u);

  EXPECT_EQ(primitive->calls[1].frame.size(), 60u);
  EXPECT_EQ(primitive->calls[1].frame[59], 59);
  EXPECT_EQ(primitive->calls[1].bits, 480u);
  EXPECT_EQ(primitive->calls[2].frame, std::vector<uint8_t>(40, 0x11));
  // The bit count follows the record length: 40 bytes × 8 = 320.
  EXPECT_EQ(primitive->calls[2].bits, 320u);
  EXPECT_EQ(SampleAt(pcm, 0), 1);
  // Sample 1919 is the last of the third frame, and byte 3840 is the first past the decoded
  // output.
  EXPECT_EQ(SampleAt(pcm, 640 * 3 - 1), 3);
  EXPECT_EQ(pcm[1280 * 3], 0xEE);
}

TEST(G7221Framing, BuiltInSilenceFrame) {
  std::vector<uint8_t> expected = {0x8E, 0x0A, 0xBD, 0x30, 0x83, 0x3F, 0xFF, 0xFF, 0xF5, 0xFF};
  expected.insert(expected.end(), 12, 0x55);
  expected.push_back(0x7F);
  expected.push_back(0x55);
  expected.insert(expected.end(), 36, 0xFF);
  // The table is assembled to 60 bytes and compared with SpeechG7221::kSilenceFrame byte for byte.
  ASSERT_EQ(expected.size(), 60u);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), SpeechG7221::kSilenceFrame));

  // A silence frame made by the registry is a record of length 0: one byte
  // taken, one frame of samples given.
  auto primitive = std::make_shared<StandInDecoder>();
  SpeechG7221 codec(e_u16k, primitive);
  uint8_t record[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  Buffer made(record, 4);
  // For u16k the registry writes one byte, so only record[0] is fed to the decoder below.
  ASSERT_TRUE(ISpeech::MakeSilenceFrame(e_u16k, made));
  std::vector<uint8_t> pcm(640);
  Buffer in(record, 1);
  Buffer out(pcm.data(), 640);
  codec.Process(in, out);
  EXPECT_EQ(in.len, 0u);
  EXPECT_EQ(out.len, 0u);
  ASSERT_EQ(primitive->calls.size(), 1u);
  EXPECT_EQ(primitive->calls[0].frame, expected);
}

TEST(G7221Framing, DecoderNeedsRoomAndConcealsLostPackets) {
  auto primitive = std::make_shared<StandInDecoder>();
  SpeechG7221 codec(e_u16k, primitive);
  // One record: length byte 60 followed by 60 bytes of 0x33.
  std::vector<uint8_t> stream(61, 0x33);
  stream[0] = 60;
  std::vector<uint8_t> pcm(640 * 2 + 7, 0xEE);
  Buffer in(stream.data(), 61);
  // 639 bytes is one short of a 640-byte u16k frame, so nothing is read.
  Buffer tight(pcm.data(), 639);
  codec.Process(in, tight);
  EXPECT_EQ(in.len, 61u);
  EXPECT_TRUE(primitive->calls.empty());

  // A null input stands for a lost packet. Its length is left as is and only output is produced.
  Buffer lost(nullptr, 61);
  Buffer out(pcm.data(), uint32_t(pcm.size()));
  codec.Process(lost, out);
  EXPECT_EQ(lost.len, 61u);
  // 1287 bytes hold two whole concealed frames; the 7 bytes short of a frame are left alone.
  EXPECT_EQ(out.len, 7u);
  ASSERT_EQ(primitive->calls.size(), 2u);
  for (const DecodeCall& call : primitive->calls) {
    EXPECT_TRUE(call.erased);
    EXPECT_EQ(call.bits, 480u);
    // Concealment hands the primitive 60 zero bytes flagged as erased, with the type's mode.
    EXPECT_EQ(call.frame, std::vector<uint8_t>(60, 0));
    EXPECT_EQ(call.mode, 0u);
  }
  EXPECT_EQ(pcm[1280], 0xEE);
}

TEST(G7221Codec, ToneRoundTripAtBothRates) {
  struct Row { E_Type type; uint32_t rate; double freq; };
  for (const Row& r : {Row{e_u16k, 16000, 1000}, Row{e_u32k, 32000, 5000}}) {
    SCOPED_TRACE(r.type);
    auto encoder = ISpeech::New(r.type, true);
    auto decoder = ISpeech::New(r.type, false);
    ASSERT_TRUE(encoder && decoder);
    // 20 ms frames: 320 samples at 16 kHz, 640 at 32 kHz.
    const uint32_t frameSamples = r.rate / 50;
    const uint32_t frames = 25;
    auto pcm = SineBytes(r.freq, 8000, r.rate, frameSamples * frames);
    // 61 bytes per frame: one length byte plus the 60 frame bytes the primitive tests show at 480
    // bits.
    std::vector<uint8_t> coded(61 * frames);
    Buffer in(pcm.data(), uint32_t(pcm.size()));
    Buffer out(coded.data(), uint32_t(coded.size()));
    encoder->Process(in, out);
    ASSERT_EQ(out.len, 0u);
    std::vector<uint8_t> decoded(pcm.size());
    Buffer cin(coded.data(), uint32_t(coded.size()));
    Buffer dout(decoded.data(), uint32_t(decoded.size()));
    decoder->Process(cin, dout);
    EXPECT_EQ(cin.len, 0u);
    EXPECT_EQ(dout.len, 0u);
    // The first three frames are left out of the comparison for both the decoded and the original
    // signal.
    const auto x = ToSamples(decoded, frameSamples * 3);
    // The search runs on a 10 Hz grid from 200 Hz to 500 Hz below Nyquist and must land within 20
    // Hz of the tone.
    EXPECT_NEAR(StrongestFrequency(x, r.rate, 200, r.rate / 2 - 500), r.freq, 20);
    const double ratio = Rms(x) / Rms(ToSamples(pcm, frameSamples * 3));
    EXPECT_GT(ratio, 0.7);
    EXPECT_LT(ratio, 1.4);

    // The built-in silence frame decodes to near silence.
    auto fresh = ISpeech::New(r.type, false);
    // Three zero bytes are three empty records, which decode to three built-in silence frames.
    std::vector<uint8_t> records(3, 0);
    std::vector<uint8_t> quiet(frameSamples * 2 * 3);
    Buffer qin(records.data(), 3);
    Buffer qout(quiet.data(), uint32_t(quiet.size()));
    fresh->Process(qin, qout);
    EXPECT_EQ(qin.len, 0u);
    EXPECT_LT(Rms(ToSamples(quiet)), 50.0);
  }
}

TEST(G7221Codec, DamagedRecordsStillGiveWholeFrames) {
  auto decoder = ISpeech::New(e_u16k, false);
  // Odd lengths, lengths the codec does not code, and the longest record.
  std::vector<uint8_t> stream;
  // Each record is its length byte followed by that many 0x5A bytes: 7, 200, 255 and 1 bytes.
  for (uint8_t d : {uint8_t(7), uint8_t(200), uint8_t(255), uint8_t(1)}) {
    stream.push_back(d);
    stream.insert(stream.end(), d, 0x5A);
  }
  std::vector<uint8_t> pcm(640 * 4, 0xEE);
  Buffer in(stream.data(), uint32_t(stream.size()));
  Buffer out(pcm.data(), uint32_t(pcm.size()));
  decoder->Process(in, out);
  EXPECT_EQ(in.len, 0u);
  // Every one of the four records filled a whole 640-byte frame.
  EXPECT_EQ(out.len, 0u);
}
