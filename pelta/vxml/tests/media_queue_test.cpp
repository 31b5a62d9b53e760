// The media queue: silences, container and encoded prompts in codec
// sessions, PCM prompts, recordings and their removal with the queue.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "fixtures.h"
#include "media_queue.h"
#include "pelta/codec/speech.h"
#include "playable.h"
#include "recordable.h"

namespace {

using namespace filetest;
using namespace pelta;
using namespace pelta::vxml::impl;
using codec::E_Type;

// Default room offered to each read; PacketThatDoesNotFitEnds shows that a coded read with less
// room than one whole packet ends the playable.
constexpr uint32_t kPacketRoom = 1024;

// One packet's size as the codec library reports it: bytes per frame times frames per packet. The
// G.711 reads below must match it exactly.
uint32_t PacketBytes(E_Type type) {
  const auto info = codec::ISpeech::QueryInfo(type);
  return info.frameBytes * info.framesPerPacket;
}

// Reads until the playable ends (at most `limit` reads); the bytes of each
// read that answered true.
std::vector<Bytes> Drain(Playable& playable, uint32_t room = kPacketRoom, int limit = 1000) {
  // Each read gets a fresh buffer pre-filled with 0xAA. Read shrinks b.len by what it wrote, so
  // room - b.len is the byte count kept. For example, a 240-byte packet in 1024 bytes of room
  // leaves b.len at 784, and 240 bytes are kept.
  std::vector<Bytes> reads;
  for (int i = 0; i < limit; ++i) {
    Bytes out(room, 0xAA);
    Buffer b(out.data(), room);
    // A false read ends the drain and its bytes are dropped. `limit` is what stops an endless
    // playable; EndlessNeverEnds counts exactly `limit` reads.
    if (!playable.Read(b))
      break;
    out.resize(room - b.len);
    reads.push_back(out);
  }
  return reads;
}

// Container header: the magic letters, then the codec type and track count big-endian. Records
// follow, each a big-endian length and then its bytes, as the container tests build them.
Bytes Header(uint32_t type, uint32_t tracks) {
  Bytes b{'Y', 'A', 'S', 'F'};
  PutBe32(b, type);
  PutBe32(b, tracks);
  return b;
}

// Wraps the samples in a WAVE file at `rate` through the shared fixture helpers.
Bytes MonoWav(const std::vector<int16_t>& samples, uint32_t rate = 8000) {
  return WavFile(FmtBody(1, 1, rate, 16, false), AsBytes(samples));
}

// Budgets are in milliseconds and round up to whole packets. With 30 ms packets, 100 ms gives 4
// packets (120 ms) and 90 ms gives exactly 3. With 20 ms packets, 50 ms gives 3. A zero budget
// plays nothing.
TEST(PlayableSilence, CodecBudgetPlaysWholePackets) {
  struct Case {
    E_Type codec;
    uint32_t budget;
    size_t packets;
    uint32_t packetTime;
  };
  const Case cases[] = {
      {codec::e_g711u, 100, 4, 30}, // 120 ms
      {codec::e_g711u, 90, 3, 30},  // exactly
      {codec::e_u8k, 30, 1, 30},
      {codec::e_u16k, 50, 3, 20},
      {codec::e_g711a, 0, 0, 30},
  };
  for (const Case& c : cases) {
    // Codec sessions pass rate 0; the packet time comes from the codec alone.
    PlayableSilence silence(c.codec, 0, c.budget);
    EXPECT_EQ(silence.GetPacketTime(), c.packetTime) << c.codec;
    const auto reads = Drain(silence);
    ASSERT_EQ(reads.size(), c.packets) << c.codec << " " << c.budget;
    for (const Bytes& packet : reads)
      EXPECT_FALSE(packet.empty());
    // G.711 silence is whole samples; the other codecs code it shorter.
    if (!reads.empty() && (c.codec == codec::e_g711u || c.codec == codec::e_g711a)) {
      EXPECT_EQ(reads[0].size(), PacketBytes(c.codec));
    }
  }
}

TEST(PlayableSilence, UnknownCodecEndsAtOnce) {
  // An unknown codec has packet time 0 and gives no read at all, even with an endless budget.
  PlayableSilence endless(E_Type(99), 8000, PlayableSilence::kEndless);
  EXPECT_EQ(endless.GetPacketTime(), 0u);
  EXPECT_TRUE(Drain(endless).empty());
}

TEST(PlayableSilence, PacketThatDoesNotFitEnds) {
  PlayableSilence silence(codec::e_g711u, 0, 1000);
  // One byte short of a packet: the very first read fails, so nothing plays.
  EXPECT_TRUE(Drain(silence, PacketBytes(codec::e_g711u) - 1).empty());
}

TEST(PlayableSilence, PcmTimeIsExactOverOddReads) {
  // 100 bytes at 8 kHz are 6.25 ms: 16 reads make exactly 100 ms.
  PlayableSilence silence(E_Type(0), 8000, 100);
  // PCM silence is zero bytes. Sixteen reads of 6.25 ms each sum to exactly 100 ms, which
  // GetPlayed confirms, so no remainder is lost between reads.
  const auto reads = Drain(silence, 100);
  ASSERT_EQ(reads.size(), 16u);
  for (const Bytes& r : reads)
    EXPECT_EQ(r, Bytes(100, 0));
  EXPECT_EQ(silence.GetPlayed(), 100u);

  PlayableSilence odd(E_Type(0), 8000, 10); // 160 bytes
  // 10 ms at 8 kHz is 160 bytes. Four 33-byte reads reach only 132, and the fifth reaches 165,
  // passing the budget and ending it. That fifth read is still returned whole, not trimmed.
  EXPECT_EQ(Drain(odd, 33).size(), 5u);     // 165 bytes: the first read past 10 ms ends it
}

TEST(PlayableSilence, EndlessNeverEnds) {
  PlayableSilence pcm(E_Type(0), 16000, PlayableSilence::kEndless);
  EXPECT_EQ(Drain(pcm, 320, 500).size(), 500u);
  PlayableSilence coded(codec::e_g711u, 0, PlayableSilence::kEndless);
  EXPECT_EQ(Drain(coded, kPacketRoom, 500).size(), 500u);
}

class PromptTest : public ::testing::Test {
protected:
  // Every prompt test writes its files into a fresh folder of its own.
  TempDir dir;
};

TEST_F(PromptTest, ContainerOfTheSessionCodecPlaysRecordByRecord) {
  Bytes file = Header(codec::e_g711u, 1);
  const std::vector<Bytes> records = {Bytes(240, 0x11), Bytes(240, 0x22), Bytes(100, 0x33)};
  for (const Bytes& r : records) {
    PutBe32(file, uint32_t(r.size()));
    file.insert(file.end(), r.begin(), r.end());
  }
  WriteBytes(dir.Path("p.g711u"), file);
  PlayableYASFile prompt(dir.Path("p.g711u"), codec::e_g711u);
  // Each read returns one stored record unchanged, including the short 100-byte last one, which is
  // not padded.
  EXPECT_EQ(Drain(prompt), records);
}

TEST_F(PromptTest, ContainerOfAnotherCodecIsReencoded) {
  // Silence in A-law is 0xD5; re-encoded into u-law it becomes 0xFF-ish bytes.
  Bytes file = Header(codec::e_g711a, 1);
  for (int i = 0; i < 2; ++i) {
    PutBe32(file, 240);
    file.insert(file.end(), 240, 0xD5);
  }
  WriteBytes(dir.Path("a.g711u"), file);
  PlayableYASFile prompt(dir.Path("a.g711u"), codec::e_g711u);
  const auto reads = Drain(prompt);
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0].size(), PacketBytes(codec::e_g711u));
  // The bytes differ from the stored A-law bytes, so the records were re-encoded rather than
  // copied.
  EXPECT_NE(reads[0], Bytes(240, 0xD5));
}

TEST_F(PromptTest, WavePromptIsEncodedAndItsLastPacketPadded) {
  // 300 samples: one whole 240-sample packet and 60 samples padded.
  WriteBytes(dir.Path("w.wav"), MonoWav(Sine(400, 8000, 300, 8000)));
  PlayableYASFile prompt(dir.Path("w.wav"), codec::e_g711u);
  const auto reads = Drain(prompt);
  ASSERT_EQ(reads.size(), 2u);
  ASSERT_EQ(reads[1].size(), 240u);
  // Reference packet: one codec silence frame per frame in a packet. Past the 60 encoded samples,
  // the last read must equal it.
  Bytes silence(240, 0);
  Buffer s(silence.data(), 240);
  for (uint32_t i = 0; i < codec::ISpeech::QueryInfo(codec::e_g711u).framesPerPacket; ++i)
    ASSERT_TRUE(codec::ISpeech::MakeSilenceFrame(codec::e_g711u, s));
  EXPECT_EQ(Bytes(reads[1].begin() + 60, reads[1].end()), Bytes(silence.begin() + 60, silence.end()));
  EXPECT_NE(Bytes(reads[1].begin(), reads[1].begin() + 60), Bytes(silence.begin(), silence.begin() + 60));
}

TEST_F(PromptTest, MissingOrBrokenPromptsEndAtOnce) {
  WriteBytes(dir.Path("junk.wav"), Bytes{'n', 'o', 'p', 'e'});
  // Missing files, non-WAVE content and a missing container all end at once for both the coded and
  // the PCM playable.
  for (const char* name : {"missing.wav", "junk.wav", "missing.g711u"}) {
    PlayableYASFile coded(dir.Path(name), codec::e_g711u);
    EXPECT_TRUE(Drain(coded).empty()) << name;
    PlayablePCMFile pcm(dir.Path(name), 8000);
    EXPECT_TRUE(Drain(pcm).empty()) << name;
  }
  WriteBytes(dir.Path("w.wav"), MonoWav(Sine(400, 8000, 300, 8000)));
  PlayableYASFile unknown(dir.Path("w.wav"), E_Type(99));
  EXPECT_TRUE(Drain(unknown).empty());
}

TEST_F(PromptTest, PcmPromptShorterThanTheBufferIsPadded) {
  // 100 samples are 200 bytes. One 320-byte read returns them followed by 120 zero bytes.
  const auto samples = Sine(400, 8000, 100, 8000);
  WriteBytes(dir.Path("s.wav"), MonoWav(samples));
  PlayablePCMFile prompt(dir.Path("s.wav"), 8000);
  const auto reads = Drain(prompt, 320);
  ASSERT_EQ(reads.size(), 1u);
  ASSERT_EQ(reads[0].size(), 320u);
  EXPECT_EQ(Bytes(reads[0].begin(), reads[0].begin() + 200), AsBytes(samples));
  EXPECT_EQ(Bytes(reads[0].begin() + 200, reads[0].end()), Bytes(120, 0));
}

TEST_F(PromptTest, PcmPromptIsReadAtTheSessionRate) {
  // 1600 samples at 16 kHz are 100 ms. At the 8 kHz session rate that is 800 samples, or 1600
  // bytes.
  WriteBytes(dir.Path("s16.wav"), MonoWav(Sine(400, 16000, 1600, 8000), 16000)); // 100 ms
  PlayablePCMFile prompt(dir.Path("s16.wav"), 8000);
  size_t bytes = 0;
  for (const Bytes& r : Drain(prompt, 160))
    bytes += r.size();
  EXPECT_EQ(bytes, 1600u); // 100 ms at 8 kHz
}

TEST_F(PromptTest, RecordingsGoWithTheQueue) {
  const std::string wav = dir.Path("rec1.wav");
  const std::string coded = dir.Path("rec2.g711u");
  {
    MediaQueue queue;
    auto pcm = std::make_shared<RecordablePCMFile>();
    ASSERT_TRUE(pcm->Open(wav, 8000));
    Bytes audio(320, 1);
    Buffer b(audio.data(), 320);
    EXPECT_TRUE(pcm->Write(b));
    queue.SetRecordable(pcm);
    // After this reset the queue holds the only reference to the recording.
    pcm.reset();
    auto yas = std::make_shared<RecordableYASFile>();
    ASSERT_TRUE(yas->Open(coded, codec::e_g711u));
    Bytes packet(240, 0x55);
    Buffer p(packet.data(), 240);
    EXPECT_TRUE(yas->Write(p));
    queue.SetRecordable(yas); // finishes the first recording
    EXPECT_TRUE(std::filesystem::exists(wav));
    // Both the finished recording and the open one are listed.
    EXPECT_EQ(queue.GetRecordedPaths().size(), 2u);
    queue.Push(std::make_shared<PlayableSilence>(codec::e_g711u, 0, 30));
    EXPECT_EQ(queue.GetSize(), 1u);
  }
  // The queue's destruction removed both recording files, leaving the folder empty.
  EXPECT_TRUE(dir.List().empty());
}

TEST(MediaQueue, PlaysFromTheFront) {
  MediaQueue queue;
  EXPECT_EQ(queue.Front(), nullptr);
  auto first = std::make_shared<PlayableSilence>(codec::e_g711u, 0, 30);
  auto second = std::make_shared<PlayableSilence>(codec::e_g711u, 0, 60);
  queue.Push(first);
  queue.Push(second);
  // A null playable is not queued, so the size stays 2.
  queue.Push(nullptr);
  EXPECT_EQ(queue.GetSize(), 2u);
  EXPECT_EQ(queue.Front(), first);
  queue.PopFront();
  EXPECT_EQ(queue.Front(), second);
  queue.ClearPlayables();
  EXPECT_EQ(queue.GetSize(), 0u);
  // Popping an empty queue is allowed.
  queue.PopFront();
}

TEST(Recordable, WritesFailWhenNotOpen) {
  RecordablePCMFile pcm;
  RecordableYASFile yas;
  Bytes audio(10, 0);
  Buffer b(audio.data(), 10);
  EXPECT_FALSE(pcm.Write(b));
  EXPECT_FALSE(yas.Write(b));
  // Opening fails when the target folder does not exist.
  EXPECT_FALSE(pcm.Open("/nonexistent-folder/x.wav", 8000));
  EXPECT_FALSE(yas.Open("/nonexistent-folder/x.g711u", codec::e_g711u));
}

} // namespace
