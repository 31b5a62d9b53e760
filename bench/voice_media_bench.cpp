// The network media path of one call: two voice sessions in this process
// through the loopback bridge, each sending a 20 ms buffer to the other
// every 20 ms of real time (Transmitter::Send to the far Receiver::Read),
// over UDP or tunnelled through the bridge, codecs 1 and 20. "cpu_pct" is
// the process's CPU time per second of call, as a share of one core (both
// ends, and for the tunnel the loopback bridge's relaying too). Its parts run
// alone in the same program: the channel coding of both directions (on the
// test clock), and two enciphered media sockets in one "RTP" pump exchanging
// the same frames in real time. The ratio of the call to the sum of its
// parts is printed at the end. Run the cases interleaved on a shared machine
// (--benchmark_repetitions=3 --benchmark_enable_random_interleaving=true).
#include "media_parts.h"

namespace {

using namespace mediabench;

void BM_NetworkCall(benchmark::State& state) {
  const auto codec = unsigned(state.range(0));
  const bool tunnel = state.range(1) != 0;
  SessionCall call;
  if (!call.Start(codec, tunnel)) {
    state.SkipWithError("the call did not come up");
    return;
  }
  std::unique_ptr<YPPSession>& caller = call.caller;
  std::unique_ptr<YPPSession>& callee = call.callee;
  YPPSession* ends[] = {caller.get(), callee.get()};
  const pelta::Format format = caller->GetChannel().GetTransmitter().GetInfo().GetSpeechInfo().format;
  const std::vector<uint8_t> pcm = TestSignal(format.sampleRate);
  const uint32_t step = format.CalcSize(kStepMs);
  std::vector<uint8_t> speaker(step);
  size_t at = 0;
  const double start = ProcessCpuSeconds();
  auto next = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (at + step > pcm.size())
      at = 0;
    for (YPPSession* s : ends)
      s->GetChannel().GetTransmitter().Send(pelta::Buffer(const_cast<uint8_t*>(pcm.data() + at), step), nullptr);
    at += step;
    next += std::chrono::milliseconds(kStepMs);
    std::this_thread::sleep_until(next);
    for (YPPSession* s : ends) {
      pelta::Buffer out(speaker.data(), step);
      s->GetChannel().GetReceiver().Read(out, nullptr);
      benchmark::DoNotOptimize(speaker.data());
    }
  }
  Results()[Key(tunnel ? "tunnel" : "udp", codec)].push_back(CpuShare(state, ProcessCpuSeconds() - start));
  const unsigned sent = caller->GetChannel().GetTransmitter().GetFramesSent() +
                        callee->GetChannel().GetTransmitter().GetFramesSent();
  const unsigned played = caller->GetChannel().GetReceiver().GetReceived() +
                          callee->GetChannel().GetReceiver().GetReceived() -
                          caller->GetChannel().GetReceiver().GetLost() - callee->GetChannel().GetReceiver().GetLost();
  state.counters["played"] = sent ? double(played) / sent : 0;
  state.SetLabel(std::string(tunnel ? "tunnel" : "UDP") + ", codec " + std::to_string(codec));
}

void PrintRatios() {
  const auto& r = Results();
  for (const char* transport : {"udp", "tunnel"})
    for (const int codec : {1, 20}) {
      const auto call = r.find(Key(transport, codec));
      const auto coding = r.find(Key("coding", codec));
      const auto sockets = r.find(Key("sockets", codec));
      if (call == r.end() || coding == r.end() || sockets == r.end())
        continue;
      const double parts = Median(coding->second) + Median(sockets->second);
      if (parts <= 0)
        continue;
      std::printf("%s codec %d (medians): call %.3f%% of a core, parts %.3f%% + %.3f%%, ratio %.2f\n", transport,
                  codec, Median(call->second), Median(coding->second), Median(sockets->second),
                  Median(call->second) / parts);
    }
}

} // namespace

BENCHMARK(BM_NetworkCall)
    ->Args({1, 0})
    ->Args({20, 0})
    ->Args({1, 1})
    ->Args({20, 1})
    ->Iterations(kSteps)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// Fixed counts: every run is a measured one, so each enters the medians.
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
