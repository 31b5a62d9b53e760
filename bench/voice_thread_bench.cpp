// The whole media path of one call with its voice threads: two virtual
// sound cards (paced, real time), each party's full-duplex device with
// every voice-engine flag on, the voice threads' jobs, coding, the media
// cipher, UDP between two voice sessions through the loopback peers and the
// jitter buffers, codecs 1 and 20. "cpu_pct" is the process's CPU time
// (less the virtual cards' clock thread) per second of call as a share of
// one core (both parties). Its parts run alone
// in the same program: the two full-duplex devices read and written at the
// codec's rate on the same virtual cards, the channel coding of both
// directions, and two media sockets exchanging the same frames. The ratio
// of the call to the sum of its parts is printed at the end. Run the cases
// interleaved on a shared machine
// (--benchmark_repetitions=3 --benchmark_enable_random_interleaving=true).
#include "duplex_part.h"
#include "voice/voice_thread.h"

namespace {

using namespace mediabench;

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
  const double start = CallCpuSeconds();
  auto next = std::chrono::steady_clock::now();
  for (auto _ : state) {
    next += std::chrono::milliseconds(kStepMs);
    std::this_thread::sleep_until(next);
  }
  Results()[Key("call", codec)].push_back(CpuShare(state, CallCpuSeconds() - start));
  unsigned sent = 0, played = 0;
  for (YPPSession* s : sessions) {
    sent += s->GetChannel().GetTransmitter().GetFramesSent();
    played += s->GetChannel().GetReceiver().GetReceived() - s->GetChannel().GetReceiver().GetLost();
  }
  state.counters["played"] = sent ? double(played) / sent : 0;
  for (VoiceThread& voice : voices)
    voice.Stop();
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
  PrintRatios("call", {1, 20});
  return 0;
}
