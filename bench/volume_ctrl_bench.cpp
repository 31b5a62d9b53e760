// Mixer volume control on the test control plug-in: the time from a change
// made through another handle to the notice at the caller's window (median
// and p99), against a bare message-window post from another thread; and the
// process's idle CPU with a mixer open against none open, in the same run.
// On a shared machine compare medians of interleaved repetitions
// (--benchmark_repetitions=5 --benchmark_enable_random_interleaving=true).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "mixer_test/applet.h"
#include "mixer_test/test_asoundrc.h"
#include "msgwin/message_window.h"
#include "msgwin/plain_loop.h"
#include "msgwin_hooks.h"
#include "pelta/io/volume_ctrl.h"
#include "process_cpu.h"

using namespace pelta;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kChanges = 500;
constexpr uint32_t kLoopLimitMs = 60000;
constexpr unsigned kBareMessage = msgwin::kUserMessage + 1;
constexpr auto kIdleSpan = std::chrono::milliseconds(1000);

void Setup() {
  static const bool done = [] {
    const auto dir = mixer_test::TestAsoundrcDir("volume_bench");
    mixer_test::InstallTestAsoundrc(dir);
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    util::SetWindowHooks(&pelta_msgwin::MsgwinWindowHooks());
    msgwin::RegisterWindowClass("VolumeBench");
    return true;
  }();
  (void)done;
}

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Runs `cause` kChanges times on a worker thread, each after the previous
// notice came; the window on this thread notes each delay.
template <class Cause> void MeasureNotices(benchmark::State& state, unsigned message, Cause cause) {
  std::atomic<int64_t> sentAt{0};
  std::atomic<int> received{0};
  std::vector<double> delaysUs;
  const auto window = msgwin::CreateWindow("VolumeBench", [&](unsigned m, msgwin::WParam, msgwin::LParam) {
    if (m == message) {
      delaysUs.push_back(double(NowNs() - sentAt.load()) / 1000.0);
      ++received;
    }
    return msgwin::LResult(0);
  });
  msgwin::PlainLoop loop;
  for (auto _ : state) {
    auto prepared = cause.Prepare(window);
    if (!prepared) {
      state.SkipWithError("could not open the mixer");
      break;
    }
    received = 0;
    delaysUs.clear();
    std::thread worker([&] {
      for (int i = 0; i < kChanges; ++i) {
        sentAt = NowNs();
        cause.Fire(window, i);
        while (received.load() <= i)
          std::this_thread::yield();
      }
    });
    loop.RunUntil([&] { return received.load() == kChanges; }, kLoopLimitMs);
    worker.join();
  }
  msgwin::DestroyWindow(window);
  if (delaysUs.empty())
    return;
  std::sort(delaysUs.begin(), delaysUs.end());
  state.counters["median_us"] = delaysUs[delaysUs.size() / 2];
  state.counters["p99_us"] = delaysUs[delaysUs.size() * 99 / 100];
}

struct MixerChange {
  std::shared_ptr<io::IVolumeCtrl> ctl = io::IVolumeCtrl::New();
  mixer_test::Applet applet{mixer_test::kFull};
  bool Prepare(msgwin::WindowHandle window) { return ctl->Open(mixer_test::kFull, false, window); }
  void Fire(msgwin::WindowHandle, int i) { applet.Set("Master Playback Volume", 1000 + i % 2); }
};

struct BarePost {
  bool Prepare(msgwin::WindowHandle) { return true; }
  void Fire(msgwin::WindowHandle window, int i) { msgwin::Post(window, kBareMessage, i, 0); }
};

void BM_MixerChangeToNotice(benchmark::State& state) {
  Setup();
  MeasureNotices(state, io::IVolumeCtrl::kControlChange, MixerChange());
}
BENCHMARK(BM_MixerChangeToNotice)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BarePostToWindow(benchmark::State& state) {
  Setup();
  MeasureNotices(state, kBareMessage, BarePost());
}
BENCHMARK(BM_BarePostToWindow)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Process CPU per second while idle, with one mixer open (its watcher
// waiting in poll) and then with none.
void BM_IdleCpuMixerOpenVsClosed(benchmark::State& state) {
  Setup();
  auto idleCpu = [] {
    const double start = benchcpu::ProcessCpuSeconds();
    std::this_thread::sleep_for(kIdleSpan);
    return (benchcpu::ProcessCpuSeconds() - start) / std::chrono::duration<double>(kIdleSpan).count();
  };
  double open = 0, closed = 0;
  for (auto _ : state) {
    closed += idleCpu();
    auto ctl = io::IVolumeCtrl::New();
    if (!ctl->Open(mixer_test::kFull, false, 0)) {
      state.SkipWithError("could not open the mixer");
      return;
    }
    open += idleCpu();
    ctl->Close();
  }
  state.counters["open_cpu_us_per_s"] = 1e6 * open / double(state.iterations());
  state.counters["closed_cpu_us_per_s"] = 1e6 * closed / double(state.iterations());
}
BENCHMARK(BM_IdleCpuMixerOpenVsClosed)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
