// A whole call for the voice thread's tests: the two-party call with a voice
// thread per party, started on the first channel opened and stopped on a
// channel closed as the phone does, on four named devices of the virtual
// wave backend (paced: real time). Each microphone hears a tone of its own;
// what each speaker plays is recorded and searched for tones by frequency.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pelta/io/render.h"
#include "pelta/io/wave_file_render.h"
#include "two_party_call.h"
#include "voice/voice_thread.h"
#include "wave/virtual_backend.h"
#include "wave/wave_backend.h"

namespace voicetest {

constexpr double kCallerTone = 1000;
constexpr double kCalleeTone = 1500;
constexpr double kMicAmplitude = 0.25;
constexpr uint32_t kDeviceRate = 48000; // what the virtual speakers record
constexpr uint32_t kFileRate = 8000;
// Long enough for what was played before a change to have left the jitter
// buffer and the device's queue.
constexpr uint32_t kSettleMs = 400;

struct Party {
  const char* mic;
  const char* speaker;
  double tone;
};
constexpr Party kCallerParty{"a-mic", "a-spk", kCallerTone};
constexpr Party kCalleeParty{"b-mic", "b-spk", kCalleeTone};

// Amplitude of the `freq` component of `x` (Goertzel).
inline double Amplitude(const std::vector<double>& x, double freq, uint32_t rate = kDeviceRate) {
  return channeltest::Amplitude(x, freq, rate);
}

// A mono 16-bit WAVE file at 8 kHz: each (frequency, ms) step in turn.
inline void WriteToneWav(const std::string& path, const std::vector<std::pair<double, uint32_t>>& steps) {
  std::vector<uint8_t> pcm;
  uint32_t first = 0;
  for (const auto& [freq, ms] : steps) {
    const uint32_t samples = kFileRate * ms / 1000;
    const std::vector<uint8_t> part = channeltest::Sine(freq, 8000, kFileRate, samples, first);
    pcm.insert(pcm.end(), part.begin(), part.end());
    first += samples;
  }
  auto file = pelta::io::IWaveFileRender::New();
  ASSERT_TRUE(file->Open(path, pelta::Format(kFileRate, 16, 1)));
  pelta::Buffer window(pcm.data(), uint32_t(pcm.size()));
  ASSERT_TRUE(std::dynamic_pointer_cast<pelta::io::IRender>(file)->Write(window));
  file->Close();
}

class VoiceCall : public calltest::TwoPartyCall {
protected:
  void SetUp() override {
    TwoPartyCall::SetUp();
    folder = std::filesystem::temp_directory_path() / ("voice_call_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    backend = wave::VirtualBackend::New(wave::VirtualBackend::Clock::Paced);
    for (const Party& party : {kCallerParty, kCalleeParty}) {
      backend->AddDevice(wave::Direction::Capture, party.mic);
      backend->AddDevice(wave::Direction::Playback, party.speaker);
      backend->SetGenerator(party.mic, wave::ToneGenerator(party.tone, kMicAmplitude));
    }
    wave::SetBackend(backend);
    Follow(callerSink, callerVoice, kCallerParty);
    Follow(calleeSink, calleeVoice, kCalleeParty);
  }
  void TearDown() override {
    TwoPartyCall::TearDown();
    callerVoice.Stop();
    calleeVoice.Stop();
    wave::SetBackend(nullptr);
    std::filesystem::remove_all(folder);
  }

  // As the phone: the first channel opened starts the voice thread, any
  // channel closed stops it.
  void Follow(calltest::RecordingSink& sink, VoiceThread& voice, const Party& party) {
    sink.onChannel = [&voice, party, this](YPPSessionWrap* wrap, const YPPCodecAudioInfo& info, bool opened) {
      if (!opened) {
        voice.Stop();
        return;
      }
      if (!voice.IsDeviceOpen())
        starts.push_back(voice.Start(party.mic, party.speaker, info.GetSpeechInfo().format, wrap));
    };
  }

  // Serves the GUI thread for `ms` of real time.
  bool ServeFor(uint32_t ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    return testsupport::PumpUntil([&] { return std::chrono::steady_clock::now() >= end; });
  }
  // What `speaker` plays during the next `ms`, as samples at 48 kHz.
  std::vector<double> Listen(const char* speaker, uint32_t ms) {
    backend->ClearRecorded(speaker);
    return Played(speaker, ms);
  }
  // The first `ms` that `speaker` played since its record was cleared.
  std::vector<double> Played(const char* speaker, uint32_t ms) {
    const size_t bytes = size_t(kDeviceRate) * 2 * ms / 1000;
    EXPECT_TRUE(testsupport::PumpUntil([&] { return backend->Recorded(speaker).size() >= bytes; }));
    std::vector<uint8_t> played = backend->Recorded(speaker);
    played.resize(std::min(played.size(), bytes));
    return channeltest::Samples(played);
  }

  // Alerting, both channels open on both sides, both voice threads running.
  void AlertingCall(unsigned codec) {
    callerSink.capabilities = {20, 1};
    calleeSink.capabilities = {codec};
    StartCall();
    ASSERT_TRUE(ServeChannelsOpen());
    ASSERT_TRUE(ServeMediaPathsOpen());
    ASSERT_EQ(starts, (std::vector<int>{1, 1}));
    ASSERT_TRUE(callerVoice.IsDeviceOpen());
    ASSERT_TRUE(calleeVoice.IsDeviceOpen());
  }
  void ConnectedCall(unsigned codec = 20) {
    AlertingCall(codec);
    Answer();
    ASSERT_TRUE(ServeFor(kSettleMs));
  }

  bool AllDevicesClosed() const {
    for (const Party& party : {kCallerParty, kCalleeParty})
      if (backend->IsOpen(party.mic) || backend->IsOpen(party.speaker))
        return false;
    return true;
  }

  std::filesystem::path folder;
  std::shared_ptr<wave::VirtualBackend> backend;
  VoiceThread callerVoice, calleeVoice;
  std::vector<int> starts;
};

} // namespace voicetest
