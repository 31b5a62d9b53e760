// MP3 files made here with libavcodec's LAME encoder: the frame-header
// search (behind an ID3 tag, across search blocks), decoding from the first
// frame on, conversion to 8 kHz, seeking, and files without a header.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "file_kinds.h"
#include "fixtures.h"
#include "pelta/io/file_source.h"
#include "pelta/io/source.h"

namespace {

using namespace filetest;
using pelta::Buffer;
using pelta::Format;
using namespace pelta::io;

// Reads the source to its end in windows of `chunk` bytes. Read lowers `w.len` by the bytes it
// fills, so a window left partly empty marks the end. The 100000-round cap stops a source that
// never ends from hanging the test. A failed Read is reported as a test failure, and the bytes
// gathered so far are still returned.
Bytes ReadAll(ISource& source, uint32_t chunk = 4000) {
  Bytes out;
  Bytes block(chunk);
  for (int i = 0; i < 100000; ++i) {
    Buffer w(block.data(), chunk);
    if (!source.Read(w)) {
      ADD_FAILURE() << "read failed";
      break;
    }
    // `chunk - w.len` is the number of bytes this Read delivered. For example, a 4000-byte window
    // left with 1500 bytes of room adds 2500 bytes.
    out.insert(out.end(), block.begin(), block.begin() + (chunk - w.len));
    if (w.len > 0)
      break;
  }
  return out;
}

// Casts the file source to its ISource side. A dynamic_cast to a reference throws std::bad_cast if
// the object does not implement ISource.
ISource& Src(const std::shared_ptr<IFileSource>& f) { return dynamic_cast<ISource&>(*f); }

// An ID3v2 tag of `total` bytes (header included) of text and zeros.
Bytes Id3Tag(uint32_t total) {
  // The ID3v2 size counts the bytes after the 10-byte header and is stored as four 7-bit groups.
  // For example, total 5000 gives size 4990, stored as 0, 0, 38, 126. `total` must be at least 10
  // plus the frame text copied below, or the subtraction wraps.
  const uint32_t size = total - 10;
  Bytes tag(total, 0);
  const uint8_t header[10] = {'I', 'D', '3', 4, 0, 0, uint8_t((size >> 21) & 0x7F), uint8_t((size >> 14) & 0x7F),
                              uint8_t((size >> 7) & 0x7F), uint8_t(size & 0x7F)};
  std::copy(header, header + 10, tag.begin());
  const char title[] = "TIT2\0\0\0\x0c\0\0\x03ringback..";
  // The length comes from sizeof rather than strlen, so the embedded zeros are copied and only the
  // literal's closing zero is left out.
  std::copy(title, title + sizeof title - 1, tag.begin() + 10);
  return tag;
}

// Each case places four header bytes at `at` in filler and gives the offset expected back (-1 for
// none) and the rate expected from the header.
TEST(Mp3Header, SearchFindsLayerThreeHeadersAnywhere) {
  struct {
    long at;
    Bytes header;
    long found;
    uint32_t rate;
  } cases[] = {
      {0, {0xFF, 0xFB, 0x90, 0x64}, 0, 44100},        // MPEG-1 Layer III
      {4092, {0xFF, 0xF3, 0x84, 0xC4}, 4092, 24000},  // MPEG-2, across two search blocks
      {9000, {0xFF, 0xE3, 0x88, 0xC4}, 9000, 8000},   // MPEG-2.5
      {10, {0xFF, 0xFD, 0x90, 0x64}, -1, 0},          // Layer II: not taken
      {10, {0xFF, 0xFB, 0x9C, 0x64}, -1, 0},          // reserved rate
      {10, {0xFF, 0xEB, 0x90, 0x64}, -1, 0},          // reserved version
  };
  for (const auto& c : cases) {
    TempDir dir;
    // The filler byte 0x20 can never start the 0xFF sync, so only the placed header can match.
    Bytes file(size_t(c.at) + 2000, 0x20);
    std::copy(c.header.begin(), c.header.end(), file.begin() + c.at);
    WriteBytes(dir.Path("h.bin"), file);
    std::FILE* f = std::fopen(dir.Path("h.bin").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    uint32_t header = 0;
    // The search returns the header's file offset or -1, and puts the header it found into
    // `header`. The offset is streamed into the message to name the failing case.
    EXPECT_EQ(impl::FindMp3FrameHeader(f, header), c.found) << c.at;
    if (c.found >= 0) {
      EXPECT_EQ(impl::Mp3SampleRate(header), c.rate);
    }
    std::fclose(f);
  }
}

TEST(Mp3Header, SearchStopsAfterAThousandBlocks) {
  TempDir dir;
  // The limit is 1000 blocks of 4093 bytes. A header at limit - 4 ends on the last byte searched
  // and is found. One at limit + 10 is in the file but past the search, so the result is -1.
  const long limit = 1000L * 4093;
  struct {
    long at;
    long found;
  } cases[] = {{limit - 4, limit - 4}, {limit + 10, -1}};
  for (auto c : cases) {
    Bytes file(size_t(c.at) + 100, 0);
    const uint8_t header[] = {0xFF, 0xFB, 0x90, 0x64};
    std::copy(header, header + 4, file.begin() + c.at);
    WriteBytes(dir.Path("far.bin"), file);
    std::FILE* f = std::fopen(dir.Path("far.bin").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    uint32_t value = 0;
    EXPECT_EQ(impl::FindMp3FrameHeader(f, value), c.found) << c.at;
    std::fclose(f);
  }
}

struct Mp3Case {
  const char* name;
  uint32_t rate;
  unsigned channels;
  uint32_t id3Bytes;
};

class Mp3Decode : public ::testing::TestWithParam<Mp3Case> {};

TEST_P(Mp3Decode, EveryFrameDecodesInItsOwnFormat) {
  const Mp3Case& c = GetParam();
  TempDir dir;
  size_t frames = 0;
  // The bit rate is 64 kbit/s at 32 kHz and above, and 32 kbit/s below that.
  const Bytes mp3 = EncodeMp3(1000, c.rate, c.channels, 1.0, c.rate >= 32000 ? 64000 : 32000, &frames);
  // With a non-zero `id3Bytes`, the tag comes before the first frame. The 3 * 4093 + 17 case puts
  // the first header beyond three search blocks.
  Bytes file = c.id3Bytes ? Id3Tag(c.id3Bytes) : Bytes();
  file.insert(file.end(), mp3.begin(), mp3.end());
  WriteBytes(dir.Path("tone.mp3"), file);

  auto f = IFileSource::New();
  ASSERT_TRUE(f->Open(dir.Path("tone.mp3"), Format()));
  EXPECT_EQ(Src(f).GetFormat(), Format(c.rate, 16, c.channels));
  EXPECT_EQ(Src(f).GetLength(), mp3.size()); // the data starts at the first header
  const auto out = AsSamples(ReadAll(Src(f)));
  // No frame is lost, the first one included.
  const size_t perFrame = c.rate >= 32000 ? 1152 : 576;
  EXPECT_EQ(out.size(), frames * perFrame * c.channels);
  std::vector<int16_t> left;
  // Keeps only the first channel of each interleaved frame for the frequency check.
  for (size_t i = 0; i < out.size(); i += c.channels)
    left.push_back(out[i]);
  EXPECT_NEAR(DominantFrequency(left, c.rate, 900, 1100), 1000, 2);
}

INSTANTIATE_TEST_SUITE_P(Files, Mp3Decode,
                         ::testing::Values(Mp3Case{"stereo44k", 44100, 2, 0}, Mp3Case{"mono48k", 48000, 1, 0},
                                           Mp3Case{"mono22kBehindId3", 22050, 1, 5000},
                                           Mp3Case{"stereo16kBehindLongId3", 16000, 2, 3 * 4093 + 17}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Mp3Source, ConvertsTo8kHzAndSeeksInWholeBlocks) {
  TempDir dir;
  const Bytes mp3 = EncodeMp3(1000, 44100, 2, 1.0);
  Bytes file = Id3Tag(4093);
  file.insert(file.end(), mp3.begin(), mp3.end());
  WriteBytes(dir.Path("x.MP3"), file);
  auto f = IFileSource::New();
  // Asking for 8 kHz mono forces a conversion from the file's 44.1 kHz stereo.
  ASSERT_TRUE(f->Open(dir.Path("x.MP3"), Format::af8k16bmono));
  EXPECT_EQ(Src(f).GetFormat(), Format::af8k16bmono);
  const auto out = AsSamples(ReadAll(Src(f), 1234));
  EXPECT_GT(out.size(), 8000u);
  // One second at 8 kHz is 8000 samples. Up to 800 more are allowed.
  EXPECT_LT(out.size(), 8800u); // the encoder's delay and padding
  EXPECT_NEAR(DominantFrequency(out, 8000, 900, 1100), 1000, 2);
  // Samples 2000 to 6000 skip the start and end. The bound is 70% of the RMS of a sine peaking at
  // 8000, about 3960.
  EXPECT_GT(Rms(out, 2000, 6000), 8000 / std::sqrt(2.0) * 0.7);

  // The position reported afterwards is 522, not the 1000 asked for.
  ASSERT_TRUE(Src(f).SetPosition(1000));
  EXPECT_EQ(Src(f).GetPosition(), 522u);
  const auto rest = AsSamples(ReadAll(Src(f)));
  EXPECT_GT(rest.size(), 0u);
  EXPECT_LT(rest.size(), out.size());
  // Going back to 0 must restart decoding, so the full read gives as many samples as the first
  // one.
  ASSERT_TRUE(Src(f).SetPosition(0));
  EXPECT_EQ(AsSamples(ReadAll(Src(f), 1234)).size(), out.size());
}

TEST(Mp3Source, FilesWithoutAHeaderFail) {
  TempDir dir;
  WriteBytes(dir.Path("zeros.mp3"), Bytes(50000, 0));
  auto f = IFileSource::New();
  EXPECT_FALSE(f->Open(dir.Path("zeros.mp3"), Format()));
  // Layer II frames only: the sync is there, but no Layer III.
  Bytes layer2;
  // 100 pieces of a Layer II header followed by 400 bytes of 0x55. The sync is there, but the
  // layer is refused, as in the header table above.
  for (int i = 0; i < 100; ++i) {
    const uint8_t h[] = {0xFF, 0xFD, 0x90, 0x64};
    layer2.insert(layer2.end(), h, h + 4);
    layer2.resize(layer2.size() + 400, 0x55);
  }
  WriteBytes(dir.Path("layer2.mp3"), layer2);
  EXPECT_FALSE(f->Open(dir.Path("layer2.mp3"), Format()));
  // A failed Open leaves the source closed.
  EXPECT_FALSE(f->IsOpen());
}

// Damage in the frames may cost sound, never add any: reading ends, no
// later than the clean file's end, and stays ended.
TEST(Mp3Source, DamagedFramesEndReadingWithoutACrash) {
  TempDir dir;
  const Bytes clean = EncodeMp3(500, 44100, 1, 0.5);
  WriteBytes(dir.Path("clean.mp3"), clean);
  auto reference = IFileSource::New();
  ASSERT_TRUE(reference->Open(dir.Path("clean.mp3"), Format::af8k16bmono));
  // The byte count of the undamaged file read at 8 kHz is the upper bound for the damaged one.
  const size_t cleanBytes = ReadAll(Src(reference)).size();

  Bytes mp3 = clean;
  // Flips bits in every seventh byte from offset 300 on. The first header stays intact, so Open
  // still succeeds.
  for (size_t i = 300; i < mp3.size(); i += 7)
    mp3[i] ^= 0x5A;
  WriteBytes(dir.Path("bad.mp3"), mp3);
  auto f = IFileSource::New();
  ASSERT_TRUE(f->Open(dir.Path("bad.mp3"), Format::af8k16bmono));
  size_t delivered = 0;
  bool ended = false;
  Bytes block(4000);
  // Ends on a failed Read or a short window, with at most 100 rounds.
  for (int i = 0; i < 100 && !ended; ++i) {
    Buffer w(block.data(), 4000);
    ended = !Src(f).Read(w) || w.len > 0;
    delivered += 4000 - w.len;
  }
  ASSERT_TRUE(ended) << "reading never ended";
  // An even count means only whole 16-bit samples were delivered.
  EXPECT_EQ(delivered % 2, 0u);
  EXPECT_LE(delivered, cleanBytes);

  // Once reading has ended, a further Read must leave the whole window empty.
  Buffer after(block.data(), 4000);
  Src(f).Read(after);
  EXPECT_EQ(after.len, 4000u) << "sound after the end";
}

} // namespace
