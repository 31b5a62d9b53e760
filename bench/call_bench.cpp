// One whole call as the desktop runs it: the voice tests' two-party call
// (voice session wrappers with this thread as their GUI thread, loopback
// bridge and reflector on 127.0.0.1), a voice thread per party on the
// virtual sound cards (paced: real time; each speaker heard by its own
// microphone), every voice-engine flag, codecs 1, 20 and 80.
//
// BM_WholeCall: CPU per call (one party, that is one desktop) as a share of
// one core, from getrusage for the process less the virtual cards' clock
// thread (test equipment), and per thread group (threads by name: pool jobs
// carry their job's name) from /proc; wake-ups per codec frame per group.
// The loopback peers' pump shares the pumps' name; after set-up it only
// answers the once-a-second timer. Its parts run alone
// in the same program (the devices, the coding, the media sockets) and the
// ratio of the call to their sum is printed at the end.
// BM_CallDelay: each microphone clicks (a 100 ms tone burst every second);
// the time from a click's start to its start on the far speaker, against
// the jitter buffer's least delay and the device period.
// Run the cases interleaved on a shared machine
// (--benchmark_repetitions=3 --benchmark_enable_random_interleaving=true).
#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "clicks.h"
#include "duplex_part.h"
#include "fixture_runs.h"
#include "thread_groups.h"
#include "voice_call.h"

namespace {

using namespace mediabench;

constexpr const char* kEquipment = kCardClockThread;
constexpr const char* kGui = "gui";
constexpr int kParties = 2;
constexpr uint32_t kCallMs = kSteps * kStepMs;
constexpr uint32_t kClickPeriodMs = 1000;
constexpr uint32_t kClickMs = 100;
constexpr double kClickAmplitude = 0.5;
constexpr int kClickThreshold = 1600; // about -26 dBFS on the far speaker
constexpr uint32_t kQuietBeforeClickMs = 300;
constexpr uint32_t kPollMs = 5;
constexpr uint32_t kDelaySteps = 8 * kClickPeriodMs / kStepMs;

double ProcessRusageSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

using benchfixture::FailureCount;
using benchfixture::NameThisThread;

// The voice tests' call, driven by hand instead of by a test runner.
class WholeCall : public voicetest::VoiceCall {
public:
  void TestBody() override {}

  // Connected on `codec` with every voice flag, in `echo` each speaker
  // reaching its own microphone. False (and a reason) when it did not come up.
  bool Start(unsigned codec, bool echo, std::string& why) {
    NameThisThread(kGui);
    const int failures = FailureCount();
    SetUp();
    if (echo)
      for (const voicetest::Party& party : {voicetest::kCallerParty, voicetest::kCalleeParty})
        backend->SetLoopback(party.speaker, party.mic, 40, 0.3);
    // Both offer only the codec measured, then as the voice tests' call.
    callerSink.capabilities = {codec};
    calleeSink.capabilities = {codec};
    StartCall();
    const bool up = FailureCount() == failures && ServeChannelsOpen() && ServeMediaPathsOpen() &&
                    callerVoice.IsDeviceOpen() && calleeVoice.IsDeviceOpen();
    if (up)
      Answer();
    if (!up || FailureCount() != failures || !ServeFor(voicetest::kSettleMs)) {
      why = "the call did not come up";
      return false;
    }
    for (VoiceThread* voice : {&callerVoice, &calleeVoice})
      voice->GetDevice()->SetTuneFlags(kAllFlags);
    return true;
  }
  void Stop() { TearDown(); }

  // Serves the GUI thread's messages until `until`, sleeping in between as
  // a GUI thread does.
  static void ServeUntil(std::chrono::steady_clock::time_point until) {
    for (auto now = std::chrono::steady_clock::now(); now < until; now = std::chrono::steady_clock::now()) {
      msgwin::DispatchPending();
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
      msgwin::WaitForMessage(uint32_t(std::max<int64_t>(left, 1)));
    }
  }

  unsigned CodecFrames() {
    return caller->GetChannel().GetTransmitter().GetFramesSent() + callee->GetChannel().GetTransmitter().GetFramesSent();
  }
  YPPSessionWrap& Party(int i) { return i == 0 ? *caller : *callee; }
  VoiceThread& Voice(int i) { return i == 0 ? callerVoice : calleeVoice; }
  std::shared_ptr<wave::VirtualBackend>& Backend() { return backend; }
};

void BM_WholeCall(benchmark::State& state) {
  const auto codec = unsigned(state.range(0));
  WholeCall call;
  std::string why;
  if (!call.Start(codec, true, why)) {
    call.Stop();
    state.SkipWithError(why.c_str());
    return;
  }
  const unsigned framesBefore = call.CodecFrames();
  const benchthreads::Snapshot before = benchthreads::Take();
  const double start = ProcessRusageSeconds();
  // One long serve: the GUI thread wakes only for what the call posts.
  for (auto _ : state)
    WholeCall::ServeUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(kCallMs));
  const double cpu = ProcessRusageSeconds() - start;
  const benchthreads::Snapshot after = benchthreads::Take();
  const unsigned frames = std::max(1u, call.CodecFrames() - framesBefore);
  const double audioSeconds = double(state.iterations()) * kCallMs / 1000;

  double equipment = 0;
  uint64_t wakeups = 0;
  std::string groups;
  for (const auto& [name, used] : benchthreads::ByName(before, after)) {
    const double pct = 100 * used.cpuSeconds / audioSeconds / kParties;
    const double perFrame = double(used.wakeups) / frames;
    if (name == kEquipment)
      equipment += used.cpuSeconds;
    else
      wakeups += used.wakeups;
    char line[160];
    std::snprintf(line, sizeof(line), "  %-16s %6.3f%% of a core per call, %5.2f wake-ups per frame\n", name.c_str(),
                  pct, perFrame);
    groups += line;
  }
  const double perCall = 100 * (cpu - equipment) / audioSeconds / kParties;
  state.counters["cpu_pct"] = perCall;
  state.counters["wakeups_per_frame"] = double(wakeups) / frames;
  state.counters["equipment_pct"] = 100 * equipment / audioSeconds;
  // The parts are measured for both parties together.
  Results()[Key("whole", codec)].push_back(perCall * kParties);
  std::printf("codec %u, %u frames, thread groups:\n%s", codec, frames, groups.c_str());
  call.Stop();
}

void BM_CallDelay(benchmark::State& state) {
  const auto codec = unsigned(state.range(0));
  WholeCall call;
  std::string why;
  if (!call.Start(codec, false, why)) {
    call.Stop();
    state.SkipWithError(why.c_str());
    return;
  }
  const std::vector<const voicetest::Party*> parties = {&voicetest::kCallerParty, &voicetest::kCalleeParty};
  for (const voicetest::Party* party : parties)
    call.Backend()->SetGenerator(party->mic,
                                 benchclicks::Generator({party->tone, kClickAmplitude, kClickPeriodMs, kClickMs}));
  const benchclicks::ClickFinder finder(voicetest::kDeviceRate, kClickPeriodMs, kClickThreshold, kQuietBeforeClickMs);
  std::vector<benchclicks::ClickFinder> finders(parties.size(), finder);
  std::vector<double> delays;
  uint64_t endFrame = 0;
  // Whatever was played before the clicks began.
  for (const voicetest::Party* party : parties)
    call.Backend()->TakeRecorded(party->speaker, endFrame);
  auto next = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (uint32_t ms = 0; ms < kStepMs; ms += kPollMs) {
      next += std::chrono::milliseconds(kPollMs);
      WholeCall::ServeUntil(next);
      for (size_t p = 0; p < parties.size(); ++p) {
        const std::vector<uint8_t> pcm = call.Backend()->TakeRecorded(parties[p]->speaker, endFrame);
        finders[p].Scan(pcm, endFrame, delays);
      }
    }
  }
  // The jitter buffer's least delay and the device's period at the codec's rate.
  const uint32_t jitterMin = YPPChannel::kMinDelayMs;
  const pelta::Format format = call.Party(0).GetChannel().GetReceiver().GetInfo().GetSpeechInfo().format;
  const double periodMs = 1000.0 * call.Voice(0).GetDevice()->GetBufferParam(false).bytesPerBuffer /
                          (double(format.sampleRate) * format.bitsPerSample / 8 * format.channels);
  call.Stop();
  if (delays.empty()) {
    state.SkipWithError("no click was heard");
    return;
  }
  state.counters["delay_ms"] = Median(delays);
  state.counters["clicks"] = double(delays.size());
  state.counters["jitter_min_ms"] = jitterMin;
  state.counters["period_ms"] = periodMs;
  state.counters["over_goal_ms"] = Median(delays) - (jitterMin + 2 * periodMs);
}

} // namespace

BENCHMARK(BM_WholeCall)->Arg(1)->Arg(20)->Arg(80)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CallDelay)->Arg(1)->Arg(20)->Arg(80)->Iterations(kDelaySteps)->UseRealTime()->Unit(benchmark::kMillisecond);
// Fixed counts: every run is a measured one, so each enters the medians.
BENCHMARK(BM_PartFullDuplex)->Arg(1)->Arg(20)->Arg(80)->Iterations(kSteps)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PartChannelCoding)->Arg(1)->Arg(20)->Arg(80)->Iterations(10 * kSteps);
BENCHMARK(BM_PartMediaSockets)->Arg(1)->Arg(20)->Arg(80)->Iterations(kSteps)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // The fixture's message boxes and folders need no test runner, only its
  // failure records.
  ::testing::InitGoogleTest(&argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintRatios("whole", {1, 20, 80});
  return 0;
}
