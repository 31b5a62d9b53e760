// The sound-card side of a call's benchmarks: two parties' virtual cards
// (paced, each speaker heard by its own microphone, so echo cancellation
// has work; the cards' clock thread is left out of the CPU figures), the
// full-duplex devices alone as a part of the call, and the
// ratio of a whole call to the sum of its parts. Included after
// media_parts.h by one benchmark program each.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>

#include "media_parts.h"
#include "thread_groups.h"
#include "pelta/codec/speech.h"
#include "pelta/io/full_duplex_device.h"
#include "pelta/io/render.h"
#include "pelta/io/source.h"
#include "wave/virtual_backend.h"
#include "wave/wave_backend.h"

namespace mediabench {

// The virtual cards' clock thread: test equipment, left out of every figure.
constexpr const char* kCardClockThread = "vwave-clock";

// The process's CPU time so far without the cards' clock thread.
inline double CallCpuSeconds() { return ProcessCpuSeconds() - benchthreads::CpuSecondsOf(kCardClockThread); }

// Noise suppression, gain control, echo cancellation.
constexpr unsigned kAllFlags = 7;
constexpr double kMicAmplitude = 0.25;

struct Card {
  const char* mic;
  const char* speaker;
  double tone;
};
constexpr Card kCards[2] = {{"a-mic", "a-spk", 1000}, {"b-mic", "b-spk", 1500}};

// Both parties' sound cards, installed for the whole process until reset.
class VirtualCards {
public:
  VirtualCards() : m_backend(wave::VirtualBackend::New(wave::VirtualBackend::Clock::Paced)) {
    for (const Card& card : kCards) {
      m_backend->AddDevice(wave::Direction::Capture, card.mic);
      m_backend->AddDevice(wave::Direction::Playback, card.speaker);
      m_backend->SetGenerator(card.mic, wave::ToneGenerator(card.tone, kMicAmplitude));
      // The speaker reaches the microphone, so echo cancellation has work.
      m_backend->SetLoopback(card.speaker, card.mic, 40, 0.3);
    }
    wave::SetBackend(m_backend);
  }
  ~VirtualCards() { wave::SetBackend(nullptr); }

private:
  std::shared_ptr<wave::VirtualBackend> m_backend;
};

// Part: both parties' devices, read and written at the codec's rate by two
// threads each, every voice-engine flag on.
inline void BM_PartFullDuplex(benchmark::State& state) {
  const auto codec = unsigned(state.range(0));
  VirtualCards cards;
  const pelta::Format format = pelta::codec::ISpeech::QueryInfo(pelta::codec::E_Type(codec)).format;
  const std::vector<uint8_t> pcm = TestSignal(format.sampleRate);
  std::shared_ptr<pelta::io::IFullDuplexDevice> devices[2];
  for (int i = 0; i < 2; ++i) {
    devices[i] = pelta::io::IFullDuplexDevice::New();
    if (!devices[i]->Open(kCards[i].mic, kCards[i].speaker, format)) {
      state.SkipWithError("a device did not open");
      return;
    }
    devices[i]->SetTuneFlags(kAllFlags);
  }
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (auto& device : devices) {
    pelta::io::IFullDuplexDevice* d = device.get();
    threads.emplace_back([d, &stop, format] {
      auto& capture = dynamic_cast<pelta::io::ISource&>(*d);
      std::vector<uint8_t> buffer(format.CalcSize(kStepMs));
      while (!stop.load()) {
        pelta::Buffer window(buffer.data(), uint32_t(buffer.size()));
        if (!capture.Read(window))
          return;
      }
    });
    threads.emplace_back([d, &stop, &pcm, format] {
      auto& playback = dynamic_cast<pelta::io::IRender&>(*d);
      const uint32_t step = format.CalcSize(kStepMs);
      for (size_t at = 0; !stop.load(); at += step) {
        if (at + step > pcm.size())
          at = 0;
        pelta::Buffer window(const_cast<uint8_t*>(pcm.data() + at), step);
        if (!playback.Write(window))
          return;
      }
    });
  }
  const double start = CallCpuSeconds();
  auto next = std::chrono::steady_clock::now();
  for (auto _ : state) {
    next += std::chrono::milliseconds(kStepMs);
    std::this_thread::sleep_until(next);
  }
  Results()[Key("duplex", codec)].push_back(CpuShare(state, CallCpuSeconds() - start));
  stop = true;
  for (auto& device : devices) {
    device->Abort(true);
    device->Abort(false);
  }
  for (std::thread& thread : threads)
    thread.join();
  for (auto& device : devices)
    device->Close();
}

// The medians of the whole call (`whole`) and of its parts, for each codec
// measured.
inline void PrintRatios(const char* whole, std::initializer_list<int> codecs) {
  const auto& r = Results();
  for (const int codec : codecs) {
    double parts = 0;
    std::string shares;
    bool complete = r.count(Key(whole, codec)) != 0;
    for (const char* part : {"duplex", "coding", "sockets"}) {
      const auto found = r.find(Key(part, codec));
      if (found == r.end()) {
        complete = false;
        break;
      }
      parts += Median(found->second);
      shares += " " + std::string(part) + " " + std::to_string(Median(found->second)) + "%";
    }
    if (!complete || parts <= 0)
      continue;
    const double call = Median(r.at(Key(whole, codec)));
    std::printf("codec %d (medians): %s %.3f%% of a core, parts%s, ratio %.2f\n", codec, whole, call, shares.c_str(),
                call / parts);
  }
}

} // namespace mediabench
