// The ALSA backend on devices every machine has: the "null" PCM, and a
// file-backed PCM from a test configuration that captures a known tone from a
// file and records playback to a file. No sound card is needed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "done_collector.h"
#include "wave/wave_backend.h"

using namespace wave;
namespace fs = std::filesystem;

namespace {

// Lists the backend's devices for the direction on every call and returns the position of the
// entry with that exact name, or -1 when none matches; that position is the index Open takes.
int IndexOf(Direction dir, const std::string& name) {
  auto list = AlsaBackend()->List(dir);
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].name == name)
      return int(i);
  return -1;
}

// A folder with a test ALSA configuration naming a file-backed PCM; set up
// before ALSA first reads its configuration in this process.
class AlsaFiles : public ::testing::Test {
protected:
  void SetUp() override {
    // Naming the folder after the process id keeps test processes running at the same time from
    // sharing files.
    dir = fs::temp_directory_path() / ("wave_alsa_" + std::to_string(getpid()));
    fs::create_directories(dir);
    inFile = dir / "in.raw";
    outFile = dir / "out.raw";
    std::ofstream in(inFile, std::ios::binary);
    // 8000 samples of 2 bytes make 16000 bytes; sample i is round(10000·sin(2πi/8)), so the wave
    // repeats every 8 samples.
    for (int i = 0; i < 8000; ++i) { // one second of 1 kHz at 8 kHz
      const int16_t s = int16_t(std::lround(10000 * std::sin(2 * M_PI * 1000 * i / 8000.0)));
      // Writes the sample's two bytes in host byte order, which is the raw order the capture test
      // reads back.
      in.write(reinterpret_cast<const char*>(&s), 2);
    }
    // Closing flushes the tone to disk before ALSA can open the file.
    in.close();
    const fs::path conf = dir / "asoundrc";
    std::ofstream c(conf);
    // Defines PCM seatdesk_file of type file over the null PCM: playback is written to outFile,
    // capture is read raw from inFile, and the hint lets the device show up in the backend's list
    // with a description.
    c << "pcm.seatdesk_file {\n type file\n slave.pcm \"null\"\n file \"" << outFile.string()
      << "\"\n infile \"" << inFile.string()
      << "\"\n format \"raw\"\n hint { show on description \"Test file PCM\" }\n}\n";
    c.close();
    // The system alsa.conf comes first in the path, so the standard definitions it holds, such as
    // the null PCM named as the slave, are present when the test file is read.
    const std::string path = "/usr/share/alsa/alsa.conf:" + conf.string();
    setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path dir, inFile, outFile;
};

// ASSERT in a void helper returns only from the helper, so the calling test goes on after a failed
// Prepare or AddBuffer.
void QueueAll(Device& d, std::vector<WaveHdr>& hs) {
  for (auto& h : hs) {
    ASSERT_EQ(d.Prepare(&h), kOk);
    ASSERT_EQ(d.AddBuffer(&h), kOk);
  }
}

} // namespace

TEST(AlsaBackend, DefaultFirstNullLast) {
  for (Direction dir : {Direction::Capture, Direction::Playback}) {
    auto list = AlsaBackend()->List(dir);
    ASSERT_GE(list.size(), 2u);
    EXPECT_EQ(list.front().name, "default");
    EXPECT_EQ(list.back().name, "null");
    EXPECT_FALSE(list.back().description.empty());
  }
}

// Capture uses four 1920-byte buffers: at 48 kHz, 16-bit mono that is 960 frames, or 20 ms each.
// Each one must come back completely filled.
TEST(AlsaBackend, NullCaptureAndPlayback) {
  DoneCollector c;
  std::unique_ptr<Device> cap;
  const int idx = IndexOf(Direction::Capture, "null");
  ASSERT_EQ(AlsaBackend()->Open(Direction::Capture, unsigned(idx), {48000, 16, 1},
                                DoneCollector::Callback, &c, cap),
            kOk);
  std::vector<uint8_t> mem(4 * 1920, 0x55);
  std::vector<WaveHdr> hs(4);
  for (size_t i = 0; i < hs.size(); ++i) {
    hs[i].data = mem.data() + i * 1920;
    hs[i].bufferLength = 1920;
  }
  QueueAll(*cap, hs);
  ASSERT_EQ(cap->Start(), kOk);
  for (int i = 0; i < 4; ++i) {
    WaveHdr* h = c.Take();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->bytesRecorded, 1920u);
  }
  // Reset stops the stream before the headers are unprepared and the device is closed.
  cap->Reset();
  for (auto& h : hs)
    EXPECT_EQ(cap->Unprepare(&h), kOk);
  EXPECT_EQ(cap->Close(), kOk);
  // The callback must see exactly one Close message.
  EXPECT_EQ(c.closes, 1);

  DoneCollector p;
  std::unique_ptr<Device> play;
  // The same four 1920-byte headers are reused. At 8 kHz, 8-bit stereo, each holds 960 two-byte
  // frames (120 ms). Playback is never started explicitly, yet all four buffers must complete.
  ASSERT_EQ(AlsaBackend()->Open(Direction::Playback, unsigned(IndexOf(Direction::Playback, "null")),
                                {8000, 8, 2}, DoneCollector::Callback, &p, play),
            kOk);
  QueueAll(*play, hs);
  for (int i = 0; i < 4; ++i)
    ASSERT_NE(p.Take(), nullptr);
  play->Reset();
  EXPECT_EQ(play->Close(), kOk);
}

// Index 10000 is past the end of the list, and 12-bit samples are not an accepted format. Neither
// call may leave a device behind.
TEST(AlsaBackend, RefusesBadIndexAndFormat) {
  DoneCollector c;
  std::unique_ptr<Device> d;
  EXPECT_EQ(AlsaBackend()->Open(Direction::Capture, 10000, {8000, 16, 1}, DoneCollector::Callback,
                                &c, d),
            kBadDeviceId);
  EXPECT_EQ(AlsaBackend()->Open(Direction::Capture, unsigned(IndexOf(Direction::Capture, "null")),
                                {8000, 12, 1}, DoneCollector::Callback, &c, d),
            kBadFormat);
  EXPECT_EQ(d, nullptr);
}

TEST_F(AlsaFiles, CapturesToneFromFile) {
  const int idx = IndexOf(Direction::Capture, "seatdesk_file");
  ASSERT_GE(idx, 0);
  DoneCollector c;
  std::unique_ptr<Device> cap;
  ASSERT_EQ(AlsaBackend()->Open(Direction::Capture, unsigned(idx), {8000, 16, 1},
                                DoneCollector::Callback, &c, cap),
            kOk);
  // Two 320-byte buffers, each 160 frames or 20 ms at 8 kHz, 16-bit mono.
  std::vector<uint8_t> mem(2 * 320);
  std::vector<WaveHdr> hs(2);
  for (size_t i = 0; i < 2; ++i) {
    hs[i].data = mem.data() + i * 320;
    hs[i].bufferLength = 320;
  }
  QueueAll(*cap, hs);
  ASSERT_EQ(cap->Start(), kOk);
  WaveHdr* h = c.Take();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(h->bytesRecorded, 320u);
  const int16_t* s = reinterpret_cast<const int16_t*>(h->data);
  // 1 kHz at 8 kHz: 0, 7071, 10000, 7071, 0, ... repeating every 8 samples.
  const int16_t cycle[8] = {0, 7071, 10000, 7071, 0, -7071, -10000, -7071};
  // 160 samples cover 20 whole cycles and are compared exactly, for example s[1] =
  // round(10000·sin(π/4)) = 7071.
  for (int i = 0; i < 160; ++i)
    ASSERT_EQ(s[i], cycle[i % 8]) << i;
  ASSERT_NE(c.Take(), nullptr);
  cap->Reset();
  EXPECT_EQ(cap->Close(), kOk);
}

TEST_F(AlsaFiles, RecordsPlaybackToFile) {
  const int idx = IndexOf(Direction::Playback, "seatdesk_file");
  ASSERT_GE(idx, 0);
  DoneCollector c;
  std::unique_ptr<Device> play;
  ASSERT_EQ(AlsaBackend()->Open(Direction::Playback, unsigned(idx), {8000, 16, 1},
                                DoneCollector::Callback, &c, play),
            kOk);
  // Byte i holds i·7 modulo 256, for example byte 40 holds 280 − 256 = 24, so any reordering or
  // loss shows up.
  std::vector<uint8_t> mem(3 * 320);
  for (size_t i = 0; i < mem.size(); ++i)
    mem[i] = uint8_t(i * 7);
  std::vector<WaveHdr> hs(3);
  for (size_t i = 0; i < 3; ++i) {
    hs[i].data = mem.data() + i * 320;
    hs[i].bufferLength = 320;
  }
  QueueAll(*play, hs);
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(c.Take(), &hs[i]);
  play->Reset();
  EXPECT_EQ(play->Close(), kOk);
  std::ifstream f(outFile, std::ios::binary);
  std::vector<uint8_t> got((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The file may hold more than was queued, so only its first mem.size() bytes are compared.
  ASSERT_GE(got.size(), mem.size());
  EXPECT_TRUE(std::equal(mem.begin(), mem.end(), got.begin()));
}
