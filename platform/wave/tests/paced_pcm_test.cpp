// The ALSA backend on the paced test PCM: capture delivers the plug-in's tone
// no faster than the clock runs, playback lands in its file, also in time. So
// whole programs can run their calls on it without a card and without
// spinning a core.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <vector>

#include "done_collector.h"
#include "wave/wave_backend.h"

using namespace wave;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kRate = 48000;
constexpr double kTone = 1000;
constexpr double kLevel = 0.25;
// At 48 kHz, 16-bit mono, 9600 bytes are 4800 frames.
constexpr uint32_t kBufferBytes = 9600; // 100 ms
// Ten 100 ms buffers make one second of audio.
constexpr int kBuffers = 10;
// The clock's lower bound for kBuffers, less the ALSA ring a playback may
// run ahead by.
constexpr int kLeastCaptureMs = 950;
constexpr int kLeastPlaybackMs = 850;

class PacedPcm : public ::testing::Test {
protected:
  // Runs once for the suite. The configuration registers the plug-in library named by
  // PACED_PCM_PLUGIN as PCM type paced, and defines paced_test with the rate, tone, level and
  // output file taken from the constants above.
  static void SetUpTestSuite() {
    dir = fs::temp_directory_path() / ("wave_paced_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::ofstream c(dir / "asoundrc");
    c << "pcm_type.paced { lib \"" << PACED_PCM_PLUGIN << "\" }\n"
      << "pcm.paced_test { type paced rate " << kRate << " tone " << kTone << " level " << kLevel << " file \""
      << (dir / "out.raw").string() << "\" hint { show on description \"paced test PCM\" } }\n";
    c.close();
    // Before alsa-lib first reads its configuration in this process.
    setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + (dir / "asoundrc").string()).c_str(), 1);
  }
  static void TearDownTestSuite() { fs::remove_all(dir); }

  // Returns the position of paced_test in the direction's list, or -1 when it is absent.
  static int IndexOf(Direction direction) {
    const auto list = AlsaBackend()->List(direction);
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].name == "paced_test")
        return int(i);
    return -1;
  }

  // Points header i at the i-th 9600-byte slice of memory, then prepares and queues it. An ASSERT
  // failure leaves only this helper.
  static void Queue(Device& device, std::vector<WaveHdr>& headers, std::vector<uint8_t>& memory) {
    for (size_t i = 0; i < headers.size(); ++i) {
      headers[i].data = memory.data() + i * kBufferBytes;
      headers[i].bufferLength = kBufferBytes;
      ASSERT_EQ(device.Prepare(&headers[i]), kOk);
      ASSERT_EQ(device.AddBuffer(&headers[i]), kOk);
    }
  }

  // Static storage shared by the suite's setup, teardown and tests.
  static inline fs::path dir;
};

int64_t MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

TEST_F(PacedPcm, CaptureDeliversTheToneInTime) {
  const int index = IndexOf(Direction::Capture);
  ASSERT_GE(index, 0);
  DoneCollector done;
  std::unique_ptr<Device> capture;
  ASSERT_EQ(AlsaBackend()->Open(Direction::Capture, unsigned(index), {kRate, 16, 1}, DoneCollector::Callback, &done,
                                capture),
            kOk);
  std::vector<uint8_t> memory(kBuffers * kBufferBytes);
  std::vector<WaveHdr> headers(kBuffers);
  Queue(*capture, headers, memory);
  // The clock is read before Start, so the measured time covers the whole capture.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(capture->Start(), kOk);
  for (int i = 0; i < kBuffers; ++i) {
    WaveHdr* h = done.Take();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->bytesRecorded, kBufferBytes);
  }
  // Ten 100 ms buffers cannot all fill before about 1000 ms of clock time has run.
  EXPECT_GE(MsSince(start), kLeastCaptureMs);
  // The tone from its first sample on, continuous across buffers.
  const auto* samples = reinterpret_cast<const int16_t*>(memory.data());
  // The formula is the one the plug-in uses, with the phase counted from frame 0. For example, at
  // n = 12 the phase is a quarter cycle, giving lrint(32767·0.25) = 8192.
  for (size_t n = 0; n < memory.size() / 2; ++n) {
    const auto expected = int16_t(std::lrint(32767.0 * kLevel * std::sin(2 * std::numbers::pi * kTone * double(n) / kRate)));
    ASSERT_EQ(samples[n], expected) << n;
  }
  capture->Reset();
  EXPECT_EQ(capture->Close(), kOk);
}

TEST_F(PacedPcm, PlaybackLandsInTheFileInTime) {
  const int index = IndexOf(Direction::Playback);
  ASSERT_GE(index, 0);
  // The plug-in opens its file for appending, so the old file is removed to leave only this run's
  // bytes in it.
  fs::remove(dir / "out.raw");
  DoneCollector done;
  std::unique_ptr<Device> playback;
  ASSERT_EQ(AlsaBackend()->Open(Direction::Playback, unsigned(index), {kRate, 16, 1}, DoneCollector::Callback, &done,
                                playback),
            kOk);
  std::vector<uint8_t> memory(kBuffers * kBufferBytes);
  for (size_t i = 0; i < memory.size(); ++i)
    memory[i] = uint8_t(i * 7);
  std::vector<WaveHdr> headers(kBuffers);
  // Timing starts before queueing, because playback begins as buffers are added, with no Start
  // call.
  const auto start = std::chrono::steady_clock::now();
  Queue(*playback, headers, memory);
  for (int i = 0; i < kBuffers; ++i)
    ASSERT_EQ(done.Take(), &headers[i]);
  EXPECT_GE(MsSince(start), kLeastPlaybackMs);
  playback->Reset();
  EXPECT_EQ(playback->Close(), kOk);
  std::ifstream file(dir / "out.raw", std::ios::binary);
  const std::vector<uint8_t> written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Unlike the file-PCM test, the file must equal the queued bytes exactly, with nothing extra.
  EXPECT_EQ(written, memory);
}

TEST_F(PacedPcm, OtherFormatsAreRefused) {
  DoneCollector done;
  std::unique_ptr<Device> device;
  // Rate 8000, two channels and 8-bit samples are each refused. Only "not kOk" is required, and
  // the device pointer must stay null.
  for (const PcmFormat format : {PcmFormat{8000, 16, 1}, PcmFormat{kRate, 16, 2}, PcmFormat{kRate, 8, 1}})
    EXPECT_NE(AlsaBackend()->Open(Direction::Playback, unsigned(IndexOf(Direction::Playback)), format,
                                  DoneCollector::Callback, &done, device),
              kOk)
        << format.sampleRate << " " << format.channels;
  EXPECT_EQ(device, nullptr);
}
