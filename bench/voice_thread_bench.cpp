// The whole media path of one call with its voice threads: two virtual
// sound cards (paced, real time), each party's full-duplex device with
// every voice-engine flag on, the voice threads' jobs, coding, the media
// cipher, UDP between two voice sessions through the loopback peers and the
// jitter buffers, codecs 1 and 20. "cpu_pct" is the process's CPU time per
// second of call as a share of one core (both parties). Its parts run alone
// in the same program: the two full-duplex devices read and written at the
// codec's rate on the same virtual cards, the channel coding of both
// directions, and two media sockets exchanging the same frames. The ratio
// of the call to the sum of its parts is printed at the end. Run the cases
// interleaved on a shared machine
// (--benchmark_repetitions=3 --benchmark_enable_random_interleaving=true).
#include "media_parts.h"

#include "pelta/codec/speech.h"
#include "pelta/io/full_duplex_device.h"
#include "pelta/io/render.h"
#include "pelta/io/source.h"
#include "voice/voice_thread.h"
#include "wave/virtual_backend.h"
#include "wave/wave_backend.h"

namespace {

using namespace mediabench;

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

void BM_VoiceCall(benchmark::State& state) {
  const auto codec = unsigned(state.range(0));
  VirtualCards cards;
  SessionCall call;
  if (!call.Start(codec, false)) {
    state.SkipWithError("the call did not come up");
    return;
  }
  YPPSession* sessions[2] = {call.caller.get(), call.callee.get()};
  VoiceThread voices[2];
  for (int i = 0; i < 2; ++i) {
    const pelta::Format format = sessions[i]->GetChannel().GetTransmitter().GetInfo().GetSpeechInfo().format;
    if (!voices[i].Start(kCards[i].mic, kCards[i].speaker, format, sessions[i])) {
      state.SkipWithError("a voice thread did not start");
      return;
    }
    voices[i].GetDevice()->SetTuneFlags(kAllFlags);
  }
  const double start = ProcessCpuSeconds();
  auto next = std::chrono::steady_clock::now();
  for (auto _ : state) {
    next += std::chrono::milliseconds(kStepMs);
    std::this_thread::sleep_until(next);
  }
  Results()[Key("call", codec)].push_back(CpuShare(state, ProcessCpuSeconds() - start));
  unsigned sent = 0, played = 0;
  for (YPPSession* s : sessions) {
    sent += s->GetChannel().GetTransmitter().GetFramesSent();
    played += s->GetChannel().GetReceiver().GetReceived() - s->GetChannel().GetReceiver().GetLost();
  }
  state.counters["played"] = sent ? double(played) / sent : 0;
  for (VoiceThread& voice : voices)
    voice.Stop();
}

// Part: both parties' devices, read and written at the codec's rate by two
// threads each, every voice-engine flag on.
void BM_PartFullDuplex(benchmark::State& state) {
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
  const double start = ProcessCpuSeconds();
  auto next = std::chrono::steady_clock::now();
  for (auto _ : state) {
    next += std::chrono::milliseconds(kStepMs);
    std::this_thread::sleep_until(next);
  }
  Results()[Key("duplex", codec)].push_back(CpuShare(state, ProcessCpuSeconds() - start));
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

void PrintRatios() {
  const auto& r = Results();
  for (const int codec : {1, 20}) {
    double parts = 0;
    std::string shares;
    bool complete = r.count(Key("call", codec)) != 0;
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
    const double whole = Median(r.at(Key("call", codec)));
    std::printf("codec %d (medians): call %.3f%% of a core, parts%s, ratio %.2f\n", codec, whole, shares.c_str(),
                whole / parts);
  }
}

} // namespace

BENCHMARK(BM_VoiceCall)->Arg(1)->Arg(20)->Iterations(kSteps)->UseRealTime()->Unit(benchmark::kMillisecond);
// Fixed counts: every run is a measured one, so each enters the medians.
BENCHMARK(BM_PartFullDuplex)->Arg(1)->Arg(20)->Iterations(kSteps)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PartChannelCoding)->Arg(1)->Arg(20)->Iterations(10 * kSteps);
BENCHMARK(BM_PartMediaSockets)->Arg(1)->Arg(20)->Iterations(kSteps)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintRatios();
  return 0;
}
