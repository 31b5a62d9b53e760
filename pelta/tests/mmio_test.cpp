// The RIFF reader and writer: a WAVE file written chunk by chunk reads back,
// 16-byte fmt chunks and odd chunk sizes are walked, and damaged files end
// the search instead of sending it outside the file; sizes an unfinished
// recording left are cut to what the file holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tools/mmio.h"

using namespace pelta;
using namespace pelta::tools;
namespace fs = std::filesystem;

namespace {

// The fixture gives each test a per-process temp file path, deletes it on teardown, and offers
// helpers to write raw bytes and read them back.
class MMIOTest : public ::testing::Test {
protected:
  void SetUp() override {
    path = (fs::temp_directory_path() / ("pelta_mmio_" + std::to_string(getpid()) + ".wav")).string();
  }
  void TearDown() override { fs::remove(path); }

  void WriteRaw(const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  std::vector<uint8_t> ReadRaw() {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }
  // Put appends a four-byte id, then the size low byte first. For example, 18 becomes 12 00 00 00
  // in hex.
  static void Put(std::vector<uint8_t>& v, const char* id, uint32_t size) {
    v.insert(v.end(), id, id + 4);
    for (int i = 0; i < 4; ++i)
      v.push_back(uint8_t(size >> (8 * i)));
  }

  std::string path;
};

} // namespace

TEST_F(MMIOTest, WritesAndReadsAWaveFile) {
  {
    MMIO m;
    ASSERT_TRUE(m.Open(path, MMIO::kWrite | MMIO::kCreate));
    EXPECT_EQ(m.GetPath(), path);
    ChunkInfo riff;
    riff.fccType = FourCC('W', 'A', 'V', 'E');
    // kCreateRiff opens the outer RIFF chunk with form type WAVE. Chunks created later nest inside
    // it until it is ascended.
    ASSERT_EQ(m.CreateChunk(riff, MMIO::kCreateRiff), MMIO::kOk);
    ChunkInfo fmt;
    fmt.ckid = FourCC('f', 'm', 't', ' ');
    ASSERT_EQ(m.CreateChunk(fmt, 0), MMIO::kOk);
    uint8_t format[18] = {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0, 0, 0};
    Buffer f(format, 18);
    ASSERT_TRUE(m.Write(f));
    EXPECT_EQ(f.len, 0u);
    ASSERT_EQ(m.Ascend(fmt), MMIO::kOk);
    ChunkInfo data;
    data.ckid = FourCC('d', 'a', 't', 'a');
    ASSERT_EQ(m.CreateChunk(data, 0), MMIO::kOk);
    // A null window writes 7 bytes. Because the size is odd, ascending adds one pad byte, giving 8
    // on disk.
    Buffer silence(nullptr, 7); // odd: padded on ascend
    ASSERT_TRUE(m.Write(silence));
    ASSERT_EQ(m.Ascend(data), MMIO::kOk);
    // Ascends run innermost first, so the RIFF size already counts the padded data chunk.
    ASSERT_EQ(m.Ascend(riff), MMIO::kOk);
  }
  auto raw = ReadRaw();
  // The sizes are: 12 for the RIFF header and form type, 8 + 18 for fmt, and 8 + 8 for data with
  // its pad byte.
  ASSERT_EQ(raw.size(), 12u + 8 + 18 + 8 + 8);
  // 4 + 26 + 16 = 46 is below 256, so checking the low byte of the little-endian size is enough.
  EXPECT_EQ(raw[4], 4 + 26 + 16); // RIFF size: form type, fmt chunk, padded data chunk
  EXPECT_EQ(raw[16], 18);         // fmt size
  // The data header starts at 12 + 8 + 18 = 38, so its size field is at 42.
  EXPECT_EQ(raw[42], 7);          // data size, unpadded

  MMIO m;
  ASSERT_TRUE(m.Open(path, MMIO::kRead));
  ChunkInfo riff;
  riff.fccType = FourCC('W', 'A', 'V', 'E');
  // A null parent with kFindRiff searches from the start of the file for a RIFF chunk whose form
  // type is WAVE.
  ASSERT_EQ(m.Descend(riff, nullptr, MMIO::kFindRiff), MMIO::kOk);
  ChunkInfo fmt;
  fmt.ckid = FourCC('f', 'm', 't', ' ');
  ASSERT_EQ(m.Descend(fmt, &riff, MMIO::kFindChunk), MMIO::kOk);
  EXPECT_EQ(fmt.cksize, 18u);
  uint8_t format[18];
  Buffer f(format, 18);
  ASSERT_TRUE(m.Read(f));
  EXPECT_EQ(format[4], 0x40);
  ASSERT_EQ(m.Ascend(fmt), MMIO::kOk);
  ChunkInfo data;
  data.ckid = FourCC('d', 'a', 't', 'a');
  ASSERT_EQ(m.Descend(data, &riff, MMIO::kFindChunk), MMIO::kOk);
  EXPECT_EQ(data.cksize, 7u);
  // 38 + 8 header bytes = 46.
  EXPECT_EQ(data.dataOffset, 46u);
  uint8_t bytes[16];
  Buffer r(bytes, 16);
  ASSERT_TRUE(m.Read(r)); // a short read at the end is not an error
  // Only 8 bytes follow dataOffset: the 7 data bytes plus the pad. The window keeps the 8 bytes it
  // could not fill.
  EXPECT_EQ(r.len, 16u - 8u);
}

TEST_F(MMIOTest, SkipsUnknownAndOddChunks) {
  std::vector<uint8_t> v;
  // 4 form type, then 8 + 3 + 1 for the padded JUNK chunk, 8 + 16 for fmt and 8 + 2 for data,
  // making 50 in total.
  Put(v, "RIFF", 4 + 8 + 3 + 1 + 8 + 16 + 8 + 2);
  v.insert(v.end(), {'W', 'A', 'V', 'E'});
  Put(v, "JUNK", 3);
  v.insert(v.end(), {1, 2, 3, 0}); // odd size, padded
  Put(v, "fmt ", 16);
  v.insert(v.end(), 16, 0);
  Put(v, "data", 2);
  v.insert(v.end(), {0xAA, 0xBB});
  WriteRaw(v);
  MMIO m;
  ASSERT_TRUE(m.Open(path, MMIO::kRead));
  ChunkInfo riff;
  riff.fccType = FourCC('W', 'A', 'V', 'E');
  ASSERT_EQ(m.Descend(riff, nullptr, MMIO::kFindRiff), MMIO::kOk);
  ChunkInfo fmt;
  fmt.ckid = FourCC('f', 'm', 't', ' ');
  // Finding fmt means stepping over JUNK's odd size of 3 rounded up to 4.
  ASSERT_EQ(m.Descend(fmt, &riff, MMIO::kFindChunk), MMIO::kOk);
  EXPECT_EQ(fmt.cksize, 16u);
  ASSERT_EQ(m.Ascend(fmt), MMIO::kOk);
  ChunkInfo data;
  data.ckid = FourCC('d', 'a', 't', 'a');
  ASSERT_EQ(m.Descend(data, &riff, MMIO::kFindChunk), MMIO::kOk);
  uint8_t b[2];
  Buffer r(b, 2);
  ASSERT_TRUE(m.Read(r));
  EXPECT_EQ(b[1], 0xBB);
  // Skipping with a null window moves on without copying.
  ASSERT_EQ(m.Seek(long(data.dataOffset), SEEK_SET), long(data.dataOffset));
  // The null window advances the position by its length of 1, as Tell confirms.
  Buffer skip(nullptr, 1);
  ASSERT_TRUE(m.Read(skip));
  EXPECT_EQ(m.Tell(), long(data.dataOffset) + 1);
}

TEST_F(MMIOTest, DamagedFilesFindNothing) {
  struct Row { const char* what; std::vector<uint8_t> bytes; };
  std::vector<uint8_t> huge, noWave, overrunSkipped, loop;
  // This RIFF claims 0xFFFFFFF0 bytes, but the file holds only 12.
  Put(huge, "RIFF", 0xFFFFFFF0u); // claims far more than the file holds, and holds no fmt
  huge.insert(huge.end(), {'W', 'A', 'V', 'E'});
  Put(noWave, "RIFF", 4);
  noWave.insert(noWave.end(), {'A', 'V', 'I', ' '});
  // A chunk before fmt that runs past the end cannot be stepped over.
  Put(overrunSkipped, "RIFF", 4 + 8 + 100);
  overrunSkipped.insert(overrunSkipped.end(), {'W', 'A', 'V', 'E'});
  // LIST claims 100 bytes, but only 10 follow before the end of the file.
  Put(overrunSkipped, "LIST", 100);
  overrunSkipped.insert(overrunSkipped.end(), 10, 0);
  // Each row, including an empty file, must end in kChunkNotFound, whether at the RIFF step or the
  // fmt step.
  const Row rows[] = {{"empty", {}}, {"huge", huge}, {"not WAVE", noWave}, {"overrun before fmt", overrunSkipped}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    WriteRaw(row.bytes);
    MMIO m;
    ASSERT_TRUE(m.Open(path, MMIO::kRead));
    ChunkInfo riff;
    riff.fccType = FourCC('W', 'A', 'V', 'E');
    int r = m.Descend(riff, nullptr, MMIO::kFindRiff);
    if (r == MMIO::kOk) {
      ChunkInfo fmt;
      fmt.ckid = FourCC('f', 'm', 't', ' ');
      r = m.Descend(fmt, &riff, MMIO::kFindChunk);
    }
    EXPECT_EQ(r, MMIO::kChunkNotFound);
  }
}

TEST_F(MMIOTest, UnfinishedSizesAreCutToWhatTheFileHolds) {
  // As left by a recorder that stopped before writing its sizes.
  std::vector<uint8_t> bytes;
  Put(bytes, "RIFF", 0xFFFFFFF0u);
  bytes.insert(bytes.end(), {'W', 'A', 'V', 'E'});
  Put(bytes, "fmt ", 16);
  bytes.insert(bytes.end(), {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0});
  Put(bytes, "data", 0xFFFFFFF0u);
  bytes.insert(bytes.end(), {1, 2, 3, 4, 5, 6});
  WriteRaw(bytes);
  MMIO m;
  ASSERT_TRUE(m.Open(path, MMIO::kRead));
  ChunkInfo riff;
  riff.fccType = FourCC('W', 'A', 'V', 'E');
  ASSERT_EQ(m.Descend(riff, nullptr, MMIO::kFindRiff), MMIO::kOk);
  // The file is 8 + 4 + 8 + 16 + 8 + 6 = 50 bytes, so the RIFF size is cut to 42.
  EXPECT_EQ(riff.cksize, bytes.size() - 8);
  ChunkInfo fmt;
  fmt.ckid = FourCC('f', 'm', 't', ' ');
  ASSERT_EQ(m.Descend(fmt, &riff, MMIO::kFindChunk), MMIO::kOk);
  ASSERT_EQ(m.Ascend(fmt), MMIO::kOk);
  ChunkInfo data;
  data.ckid = FourCC('d', 'a', 't', 'a');
  ASSERT_EQ(m.Descend(data, &riff, MMIO::kFindChunk), MMIO::kOk);
  // The oversized data size is cut to the 6 bytes that follow its header.
  EXPECT_EQ(data.cksize, 6u);
}

TEST_F(MMIOTest, OpenAndCloseState) {
  MMIO m;
  // A missing file opened for reading fails and leaves the object closed. Read and Write then both
  // return false.
  EXPECT_FALSE(m.Open(path + ".missing", MMIO::kRead));
  EXPECT_FALSE(m.IsOpen());
  uint8_t b[1];
  Buffer w(b, 1);
  EXPECT_FALSE(m.Read(w));
  EXPECT_FALSE(m.Write(w));
  // kCreate makes the file, and Close clears the stored path.
  ASSERT_TRUE(m.Open(path, MMIO::kReadWrite | MMIO::kCreate));
  m.Close();
  EXPECT_FALSE(m.IsOpen());
  EXPECT_EQ(m.GetPath(), "");
}
