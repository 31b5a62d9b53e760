// Full-duplex device on the virtual wave backend: formats, buffer sizes, the
// tone path both ways, echo cancellation against the loopback, Abort of each
// side, levels and 48 kHz positions. The device clock and the tick both move
// by hand, 20 ms per step: write a frame, advance, read a frame.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "full_duplex_device.h"
#include "pelta/dsp/melisma.h"
#include "pelta/io/full_duplex_device.h"
#include "pelta/io/render.h"
#include "pelta/io/source.h"
#include "runtime/tick.h"
#include "runtime/trace.h"
#include "wave/virtual_backend.h"

using namespace pelta;
using namespace pelta::io;
namespace fs = std::filesystem;

namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<int16_t> Samples(const std::vector<uint8_t>& bytes, size_t from = 0) {
  std::vector<int16_t> out;
  for (size_t i = from; i + 1 < bytes.size(); i += 2)
    out.push_back(int16_t(bytes[i] | bytes[i + 1] << 8));
  return out;
}

double Rms(const std::vector<int16_t>& s) {
  double sum = 0;
  for (int16_t v : s)
    sum += double(v) * v;
  return s.empty() ? 0 : std::sqrt(sum / double(s.size()));
}

// Sign changes per second: twice the frequency of a clean tone.
double ZeroCrossingHz(const std::vector<int16_t>& s, uint32_t rate) {
  size_t crossings = 0;
  for (size_t i = 1; i < s.size(); ++i)
    crossings += (s[i - 1] < 0) != (s[i] < 0);
  return double(crossings) * rate / 2.0 / double(s.size());
}

class FullDuplex : public testing::Test {
protected:
  void SetUp() override {
    m_config = fs::temp_directory_path() / ("pelta_duplex_" + std::to_string(getpid()));
    fs::create_directories(m_config);
    setenv("XDG_CONFIG_HOME", m_config.c_str(), 1);
    vb = wave::VirtualBackend::New(wave::VirtualBackend::Clock::Manual);
    vb->AddDevice(wave::Direction::Capture, "Mic");
    vb->AddDevice(wave::Direction::Playback, "Speaker");
    wave::SetBackend(vb);
    dev = IFullDuplexDevice::New();
  }
  void TearDown() override {
    dev.reset();
    wave::SetBackend(nullptr);
    fs::remove_all(m_config);
  }

  ISource& Capture() { return dynamic_cast<ISource&>(*dev); }
  IRender& Playback() { return dynamic_cast<IRender&>(*dev); }

  // Starts the capture device: an abort makes the first Read return at once
  // with a (silent) frame, so the lockstep below never blocks.
  void Prime(uint32_t frameBytes) {
    dev->Abort(true);
    std::vector<uint8_t> frame(frameBytes);
    Buffer w(frame.data(), frameBytes);
    ASSERT_TRUE(Capture().Read(w));
  }

  // One 20 ms step: play `far` (or nothing), let 20 ms pass, capture a frame.
  std::vector<int16_t> Step(const std::vector<int16_t>* far, uint32_t frameBytes) {
    if (far) {
      Buffer w(reinterpret_cast<uint8_t*>(const_cast<int16_t*>(far->data())), frameBytes);
      EXPECT_TRUE(Playback().Write(w));
    }
    clock.Advance(20);
    vb->Advance(20);
    std::vector<int16_t> mic(frameBytes / 2);
    Buffer r(reinterpret_cast<uint8_t*>(mic.data()), frameBytes);
    EXPECT_TRUE(Capture().Read(r));
    EXPECT_EQ(r.len, 0u);
    return mic;
  }

  rt::TestClock clock{1000};
  std::shared_ptr<wave::VirtualBackend> vb;
  std::shared_ptr<IFullDuplexDevice> dev;

private:
  fs::path m_config;
};

std::vector<int16_t> Tone(uint32_t rate, double hz, double amplitude, size_t first, size_t count) {
  std::vector<int16_t> s(count);
  for (size_t i = 0; i < count; ++i)
    s[i] = int16_t(std::lround(amplitude * 32767 * std::sin(2 * kPi * hz * double(first + i) / rate)));
  return s;
}

struct RefusedFormat {
  const char* name;
  Format format;
};

TEST_F(FullDuplex, RefusesFormatsItCannotServe) {
  const RefusedFormat cases[] = {
      {"8-bit", Format(8000, 8, 1)},   {"stereo", Format(8000, 16, 2)},
      {"no rate", Format(0, 16, 1)},   {"zero-byte frame", Format(10, 16, 1)},
      {"odd frame", Format(8025, 16, 1)}, {"null", Format::afnull},
      {"above the voice engine's rates", Format(200000, 16, 1)},
      {"far above them", Format(384000, 16, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(dev->Open("Mic", "Speaker", c.format));
    EXPECT_FALSE(dev->IsOpen());
    EXPECT_FALSE(vb->IsOpen("Mic"));
    EXPECT_FALSE(vb->IsOpen("Speaker"));
    EXPECT_EQ(dev->GetBufferParam(true).bytesPerBuffer, 0u);
  }
}

TEST_F(FullDuplex, MissingDeviceClosesBothSides) {
  EXPECT_FALSE(dev->Open("Mic", "No such speaker", Format::af8k16bmono));
  EXPECT_FALSE(dev->IsOpen());
  EXPECT_FALSE(vb->IsOpen("Mic"));
  EXPECT_FALSE(dev->Open("No such mic", "Speaker", Format::af8k16bmono));
  EXPECT_FALSE(vb->IsOpen("Speaker"));
  std::vector<uint8_t> frame(320);
  Buffer w(frame.data(), 320);
  EXPECT_FALSE(Playback().Write(w));
  EXPECT_FALSE(Capture().Read(w));
}

TEST_F(FullDuplex, BufferParamsAndFormats) {
  struct Case {
    Format format;
    uint32_t frameBytes;
  };
  for (const Case& c : {Case{Format::af8k16bmono, 320}, Case{Format::af16k16bmono, 640},
                        Case{Format::af32k16bmono, 1280}}) {
    SCOPED_TRACE(c.format.sampleRate);
    ASSERT_TRUE(dev->Open("Mic", "Speaker", c.format));
    EXPECT_TRUE(dev->IsOpen());
    EXPECT_EQ(dev->GetBufferParam(true).bytesPerBuffer, c.frameBytes);
    EXPECT_EQ(dev->GetBufferParam(true).bufferCount, 20u);
    EXPECT_EQ(dev->GetBufferParam(false).bytesPerBuffer, c.frameBytes);
    EXPECT_EQ(dev->GetBufferParam(false).bufferCount, 8u);
    EXPECT_EQ(Capture().GetFormat(), c.format);
    EXPECT_EQ(Playback().GetFormat(), c.format);
  }
  dev->SetTuneFlags(5);
  dev->Close();
  EXPECT_FALSE(dev->IsOpen());
  EXPECT_FALSE(vb->IsOpen("Mic"));
  EXPECT_EQ(Capture().GetFormat(), Format::afnull);
  EXPECT_EQ(dev->GetBufferParam(false).bufferCount, 0u);
  EXPECT_EQ(dev->GetTuneFlags(), 5u); // the flags outlive Close
}

TEST_F(FullDuplex, HighestVoiceEngineRateCaptures) {
  const Format top(dsp::IMelisma::kMaxSampleRate, 16, 1);
  ASSERT_TRUE(dev->Open("Mic", "Speaker", top));
  const uint32_t frameBytes = top.CalcSize(20);
  EXPECT_EQ(dev->GetBufferParam(true).bytesPerBuffer, frameBytes);
  Prime(frameBytes);
  for (int i = 0; i < 3; ++i)
    Step(nullptr, frameBytes);
}

// The caller's tone reaches the 48 kHz device as the same tone, at 8 kHz
// (through 16 kHz) and at 16 kHz (direct).
TEST_F(FullDuplex, ToneWrittenReachesTheDevice) {
  for (uint32_t rate : {8000u, 16000u}) {
    SCOPED_TRACE(rate);
    vb->ClearRecorded("Speaker");
    ASSERT_TRUE(dev->Open("Mic", "Speaker", Format(rate, 16, 1)));
    const uint32_t frameBytes = dev->GetBufferParam(false).bytesPerBuffer;
    const size_t perFrame = frameBytes / 2;
    for (size_t k = 0; k < 25; ++k) {
      auto tone = Tone(rate, 1000, 0.5, k * perFrame, perFrame);
      Buffer w(reinterpret_cast<uint8_t*>(tone.data()), frameBytes);
      ASSERT_TRUE(Playback().Write(w));
      vb->Advance(20);
    }
    // Past the converters' start-up, 400 ms of device audio.
    auto played = Samples(vb->Recorded("Speaker"), 2 * 1920);
    ASSERT_GE(played.size(), 20u * 960);
    played.resize(20 * 960);
    EXPECT_NEAR(ZeroCrossingHz(played, 48000), 1000.0, 10.0);
    EXPECT_NEAR(Rms(played), 0.5 * 32767 / std::sqrt(2.0), 0.5 * 32767 / std::sqrt(2.0) * 0.1);
    dev->Close();
  }
}

TEST_F(FullDuplex, ToneCapturedReachesTheCaller) {
  vb->SetGenerator("Mic", wave::ToneGenerator(1000, 0.5));
  ASSERT_TRUE(dev->Open("Mic", "Speaker", Format::af8k16bmono));
  Prime(320);
  std::vector<int16_t> heard;
  for (int k = 0; k < 40; ++k) {
    auto mic = Step(nullptr, 320);
    if (k >= 20) // past the engine's fade-in
      heard.insert(heard.end(), mic.begin(), mic.end());
  }
  EXPECT_NEAR(ZeroCrossingHz(heard, 8000), 1000.0, 20.0);
  EXPECT_GT(Rms(heard), 1000.0);
}

// Playback heard by the microphone 60 ms later at half level: with echo
// cancellation the caller hears at least 10 dB less of it than without.
TEST_F(FullDuplex, EchoCancellationLowersTheResidual) {
  vb->SetLoopback("Speaker", "Mic", 60, 0.5);
  auto residual = [&](unsigned flags) {
    EXPECT_TRUE(dev->Open("Mic", "Speaker", Format::af8k16bmono));
    dev->SetTuneFlags(flags);
    Prime(320);
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0, 6000);
    std::vector<int16_t> tail;
    for (int k = 0; k < 250; ++k) {
      std::vector<int16_t> far(160);
      for (auto& s : far)
        s = int16_t(std::clamp(noise(random), -32767.0, 32767.0));
      auto mic = Step(&far, 320);
      if (k >= 200)
        tail.insert(tail.end(), mic.begin(), mic.end());
    }
    dev->Close();
    return Rms(tail);
  };
  const double without = residual(0);
  const double with = residual(4);
  ASSERT_GT(without, 500.0) << "the loopback should be heard without cancellation";
  EXPECT_GE(20 * std::log10(without / std::max(with, 1.0)), 10.0)
      << "residual " << without << " without, " << with << " with";
}

TEST_F(FullDuplex, CaptureBeforeAnyPlaybackTracesMissingEcho) {
  PTrace::Capture trace(4);
  ASSERT_TRUE(dev->Open("Mic", "Speaker", Format::af8k16bmono));
  Prime(320);
  auto mic = Step(nullptr, 320);
  EXPECT_EQ(mic.size(), 160u);
  EXPECT_TRUE(trace.Contains("INFO\tclass pelta::io::impl::FullDuplexDevice\techo buffer got failed"));
}

TEST_F(FullDuplex, WritesQueueUntilAWholeFrame) {
  ASSERT_TRUE(dev->Open("Mic", "Speaker", Format::af8k16bmono));
  std::vector<uint8_t> bytes(320, 0);
  Buffer first(bytes.data(), 100);
  EXPECT_TRUE(Playback().Write(first));
  EXPECT_EQ(first.len, 0u);
  EXPECT_EQ(vb->Queued("Speaker"), 0u);
  Buffer second(bytes.data(), 220);
  EXPECT_TRUE(Playback().Write(second));
  EXPECT_EQ(vb->Queued("Speaker"), 1u);
}

TEST_F(FullDuplex, TuneFlagsApplyAtTheNextFrame) {
  ASSERT_TRUE(dev->Open("Mic", "Speaker", Format::af8k16bmono));
  auto& impl = dynamic_cast<impl::FullDuplexDevice&>(*dev);
  Prime(320);
  dev->SetTuneFlags(4);
  EXPECT_EQ(dev->GetTuneFlags(), 4u);
  Step(nullptr, 320);
  EXPECT_EQ(impl.EngineFlags(), 4u);
  dev->SetTuneFlags(0);
  Step(nullptr, 320);
  EXPECT_EQ(impl.EngineFlags(), 0u);
}

TEST_F(FullDuplex, LevelsOfBothSides) {
  vb->SetGenerator("Mic", wave::ToneGenerator(500, 0.9));
  ASSERT_TRUE(dev->Open("Mic", "Speaker", Format::af8k16bmono));
  Prime(320);
  EXPECT_EQ(dev->GetSignalLevel(false), 0u);
  EXPECT_EQ(dev->GetSignalLevel(true), 0u);
  auto loud = Tone(8000, 500, 0.9, 0, 160);
  for (int k = 0; k < 20; ++k) // past the engine's fade-in
    Step(&loud, 320);
  // Each request measures the next frame.
  dev->GetSignalLevel(false);
  dev->GetSignalLevel(true);
  Step(&loud, 320);
  EXPECT_GT(dev->GetSignalLevel(false), 80u);
  EXPECT_GT(dev->GetSignalLevel(true), 30u);
}

// Positions count 48 kHz device bytes whatever the caller's rate.
TEST_F(FullDuplex, PositionsInDeviceBytes) {
  for (uint32_t rate : {8000u, 16000u}) {
    SCOPED_TRACE(rate);
    ASSERT_TRUE(dev->Open("Mic", "Speaker", Format(rate, 16, 1)));
    const uint32_t frameBytes = dev->GetBufferParam(true).bytesPerBuffer;
    Prime(frameBytes);
    std::vector<int16_t> far(frameBytes / 2, 0);
    for (int k = 0; k < 10; ++k)
      Step(&far, frameBytes);
    EXPECT_EQ(Playback().GetPosition(), 10u * 1920);
    EXPECT_EQ(Capture().GetPosition(), 10u * 1920);
    EXPECT_FALSE(Capture().SetPosition(0));
    EXPECT_EQ(Capture().GetLength(), 0u);
    dev->Close();
    EXPECT_EQ(Playback().GetPosition(), 0u);
  }
}

// Abort releases a Read blocked on a capture device that delivers nothing,
// and a Write blocked on a playback device whose buffers are all queued; each
// returns with its window used up.
TEST_F(FullDuplex, AbortReleasesEachSide) {
  ASSERT_TRUE(dev->Open("Mic", "Speaker", Format::af8k16bmono));

  std::vector<uint8_t> in(320);
  Buffer readWindow(in.data(), 320);
  bool readOk = false;
  std::thread reader([&] { readOk = Capture().Read(readWindow); });
  dev->Abort(true);
  reader.join();
  EXPECT_TRUE(readOk);
  EXPECT_EQ(readWindow.len, 0u);

  std::vector<uint8_t> out(320, 1);
  for (int k = 0; k < 8; ++k) { // fills every device buffer, the clock stands still
    Buffer w(out.data(), 320);
    ASSERT_TRUE(Playback().Write(w));
  }
  Buffer writeWindow(out.data(), 320);
  bool writeOk = false;
  std::thread writer([&] { writeOk = Playback().Write(writeWindow); });
  dev->Abort(false);
  writer.join();
  EXPECT_TRUE(writeOk);
  EXPECT_EQ(writeWindow.len, 0u);

  dev->Close();
  dev->Abort(true); // closed: nothing to release, nothing breaks
  dev->Abort(false);
}

// A window of several frames, the clock standing still: the abort ends the
// whole Read or Write, not just the frame it was blocked in. The read has
// the frame the abort cut short; the write leaves what it did not play in
// the window.
TEST_F(FullDuplex, AbortEndsAWindowOfSeveralFrames) {
  ASSERT_TRUE(dev->Open("Mic", "Speaker", Format::af8k16bmono));
  std::vector<uint8_t> bytes(3 * 320, 1);
  for (const bool capture : {true, false}) {
    SCOPED_TRACE(capture ? "Read" : "Write");
    while (!capture && vb->Queued("Speaker") < 8) { // every playback buffer queued
      Buffer w(bytes.data(), 320);
      ASSERT_TRUE(Playback().Write(w));
    }
    Buffer window(bytes.data(), 3 * 320);
    std::atomic<bool> done{false};
    bool ok = false;
    std::thread call([&] {
      ok = capture ? Capture().Read(window) : Playback().Write(window);
      done = true;
    });
    dev->Abort(capture);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::yield();
    EXPECT_TRUE(done.load());
    // Should it still wait, the clock lets it go so the test can end.
    while (!done) {
      clock.Advance(20);
      vb->Advance(20);
      dev->Abort(capture);
      std::this_thread::yield();
    }
    call.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(window.len, 2u * 320);
  }
}

// The call's way of using it: the capture job and the playback job on their
// own threads, the user interface reading levels and changing flags, while
// the device clock runs. Run it under ThreadSanitizer too.
TEST_F(FullDuplex, HalvesOnTheirOwnThreads) {
  vb->SetLoopback("Speaker", "Mic", 60, 0.5);
  ASSERT_TRUE(dev->Open("Mic", "Speaker", Format::af8k16bmono));
  const int frames = 100;
  std::atomic<int> written{0}, read{0};
  std::thread playback([&] {
    auto tone = Tone(8000, 700, 0.3, 0, 160);
    for (int k = 0; k < frames; ++k) {
      Buffer w(reinterpret_cast<uint8_t*>(tone.data()), 320);
      if (!Playback().Write(w))
        break;
      ++written;
    }
  });
  std::thread capture([&] {
    std::vector<uint8_t> frame(320);
    for (int k = 0; k < frames; ++k) {
      Buffer r(frame.data(), 320);
      if (!Capture().Read(r))
        break;
      ++read;
    }
  });
  // The device clock moves until both jobs are through (a generous real-time
  // bound only guards against a hang).
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int step = 0; (written < frames || read < frames) && std::chrono::steady_clock::now() < giveUp;
       ++step) {
    dev->SetTuneFlags(step % 50 < 25 ? 7u : 0u);
    dev->GetSignalLevel(true);
    dev->GetSignalLevel(false);
    clock.Advance(20);
    vb->Advance(20);
    std::this_thread::yield();
  }
  dev->Abort(true); // in case a side is still waiting
  dev->Abort(false);
  playback.join();
  capture.join();
  EXPECT_EQ(written.load(), frames);
  EXPECT_EQ(read.load(), frames);
}

} // namespace
