// Wave devices on ALSA without a sound card: the "null" PCM both ways, and a
// file-backed PCM (from a test configuration) that captures a known tone and
// records what is played.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "pelta/io/device.h"
#include "pelta/io/device_enum.h"
#include "pelta/io/render.h"
#include "pelta/io/source.h"

using namespace pelta;
using namespace pelta::io;
namespace fs = std::filesystem;

namespace {

class AlsaDevice : public ::testing::Test {
protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("pelta_alsa_" + std::to_string(getpid()));
    fs::create_directories(dir);
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    inFile = dir / "in.raw";
    outFile = dir / "out.raw";
    std::ofstream in(inFile, std::ios::binary);
    for (int i = 0; i < 16000; ++i) { // two seconds of 500 Hz at 8 kHz
      const int16_t s = int16_t(std::lround(12000 * std::sin(2 * M_PI * 500 * i / 8000.0)));
      in.write(reinterpret_cast<const char*>(&s), 2);
    }
    in.close();
    const fs::path conf = dir / "asoundrc";
    std::ofstream c(conf);
    c << "pcm.pelta_test_file {\n type file\n slave.pcm \"null\"\n file \"" << outFile.string()
      << "\"\n infile \"" << inFile.string()
      << "\"\n format \"raw\"\n hint { show on description \"pelta test PCM\" }\n}\n";
    c.close();
    setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + conf.string()).c_str(), 1);
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path dir, inFile, outFile;
};

} // namespace

TEST_F(AlsaDevice, NullBothWays) {
  auto list = IDeviceEnum::New(true)->List();
  ASSERT_GE(list->Count(), 2u);
  EXPECT_EQ(IDeviceEnum::New(true)->Find("NULL"), int(list->Count()) - 1);

  auto cap = IDevice::New(true);
  ASSERT_TRUE(cap->Open("null", Format(48000, 16, 1), BufferParam(1920, 20)));
  std::vector<uint8_t> buf(1920 * 3);
  Buffer r(buf.data(), uint32_t(buf.size()));
  ASSERT_TRUE(std::dynamic_pointer_cast<ISource>(cap)->Read(r));
  EXPECT_EQ(r.len, 0u);
  cap->Close();
  EXPECT_FALSE(cap->IsOpen());

  auto play = IDevice::New(false);
  ASSERT_TRUE(play->Open("null", Format(48000, 16, 1), BufferParam(1920, 8)));
  Buffer w(nullptr, 1920 * 20);
  ASSERT_TRUE(std::dynamic_pointer_cast<IRender>(play)->Write(w));
  EXPECT_EQ(w.len, 0u);
  play->Close();
}

TEST_F(AlsaDevice, FilePcmCapturesTheTone) {
  auto cap = IDevice::New(true);
  ASSERT_TRUE(cap->Open(" Pelta_Test_File ", Format(8000, 16, 1), BufferParam(320, 4)));
  std::vector<int16_t> got(800);
  Buffer r(reinterpret_cast<uint8_t*>(got.data()), 1600);
  ASSERT_TRUE(std::dynamic_pointer_cast<ISource>(cap)->Read(r));
  EXPECT_EQ(r.len, 0u);
  // 500 Hz at 8 kHz repeats every 16 samples, at the file's amplitude.
  int16_t peak = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    peak = std::max(peak, got[i]);
    if (i >= 16) {
      ASSERT_EQ(got[i], got[i - 16]) << i;
    }
  }
  EXPECT_EQ(peak, 12000);
}

TEST_F(AlsaDevice, FilePcmRecordsPlayback) {
  auto play = IDevice::New(false);
  ASSERT_TRUE(play->Open("pelta_test_file", Format(8000, 16, 1), BufferParam(320, 4)));
  std::vector<uint8_t> pcm(320 * 6);
  for (size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = uint8_t(i * 13 + 1);
  Buffer w(pcm.data(), uint32_t(pcm.size()));
  ASSERT_TRUE(std::dynamic_pointer_cast<IRender>(play)->Write(w));
  play->Close(); // six buffers through four: at least two reached ALSA before Write returned
  std::ifstream f(outFile, std::ios::binary);
  std::vector<uint8_t> got((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_GE(got.size(), 320u * 2);
  // What reached the file is a prefix of what was written.
  EXPECT_TRUE(std::equal(got.begin(), got.begin() + std::min(got.size(), pcm.size()), pcm.begin()));
}
