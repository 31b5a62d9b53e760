// The sound player through libpelta.so's exports only: a WAV file plays to the
// end on ALSA's "null" device, and StopAll ends a looping one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "pelta/io/sound_play.h"
#include "testsupport/eventually.h"

using namespace pelta::io;
using testsupport::Eventually;
namespace fs = std::filesystem;

namespace {

void Put16(std::ofstream& out, uint16_t v) { out.put(char(v & 0xFF)).put(char(v >> 8)); }
void Put32(std::ofstream& out, uint32_t v) { Put16(out, uint16_t(v)), Put16(out, uint16_t(v >> 16)); }

// A PCM WAV file of `ms` of a square wave, 8 kHz 16-bit mono.
void WriteWave(const fs::path& path, uint32_t ms) {
  const uint32_t samples = 8 * ms;
  std::ofstream out(path, std::ios::binary);
  out << "RIFF";
  Put32(out, 36 + samples * 2);
  out << "WAVEfmt ";
  Put32(out, 16);
  Put16(out, 1);
  Put16(out, 1);
  Put32(out, 8000);
  Put32(out, 16000);
  Put16(out, 2);
  Put16(out, 16);
  out << "data";
  Put32(out, samples * 2);
  for (uint32_t i = 0; i < samples; ++i)
    Put16(out, (i / 8) % 2 ? 0x2000 : 0xE000);
}

class PlayerLibrary : public ::testing::Test {
protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("pelta_player_lib_" + std::to_string(getpid()));
    fs::create_directories(dir);
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    wave = dir / "ring.wav";
    WriteWave(wave, 600);
    ISoundPlay::SetRenderDevice("null");
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path dir, wave;
};

} // namespace

TEST_F(PlayerLibrary, WaveFilePlaysOnAlsaNull) {
  auto player = ISoundPlay::Play(wave.string(), 2, 200);
  ASSERT_NE(player, nullptr);
  ASSERT_TRUE(Eventually([&] { return !player->IsPlaying(); }));
  EXPECT_EQ(player->GetProgress(), 100u);
}

TEST_F(PlayerLibrary, StopAllEndsALoopingSound) {
  auto player = ISoundPlay::Play(wave.string(), 1000, 0);
  ASSERT_NE(player, nullptr);
  std::weak_ptr<ISoundPlay> watch = player;
  player.reset(); // plays on in its job
  ASSERT_FALSE(watch.expired());
  ISoundPlay::StopAll();
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(ISoundPlay::Play((dir / "none.wav").string(), 1, 0), nullptr);
}
