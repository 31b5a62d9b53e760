// Message windows: records posted per second from a worker thread to the GUI
// thread, and the round trip of a send from a worker (median, p99), on the
// plain loop and on the wx loop. The wx cases need an X display:
//   xvfb-run -a msgwin_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "gui_loops.h"
#include "msgwin/message_window.h"

using namespace msgwin;

namespace {

using benchgui::PlainGui;
using benchgui::WxGui;
using benchgui::WxReady;

constexpr int kPostBatch = 20000;
constexpr int kSendBatch = 2000;
// These are three distinct ids above kUserMessage. kEvent is counted by the post handler, kAsk is
// answered by the send handler, and kDone stops the loop after a send batch.
constexpr unsigned kEvent = kUserMessage + 1;
constexpr unsigned kAsk = kUserMessage + 2;
constexpr unsigned kDone = kUserMessage + 3;

template <class Gui> void PostToGui(benchmark::State& state) {
  // The wx variants report an error and skip when WxReady is false, so the plain variants still
  // produce results on a machine without a display.
  if (std::is_same_v<Gui, WxGui> && !WxReady()) {
    state.SkipWithError("no X display");
    return;
  }
  RegisterWindowClass("MSGWIN_BENCH");
  Gui gui;
  int received = 0;
  // The handler runs on the GUI thread inside gui.Run. It counts only kEvent and calls Stop on the
  // kPostBatch-th one, which is what ends Run for the iteration.
  WindowHandle w = CreateWindow("MSGWIN_BENCH", [&](unsigned msg, WParam, LParam) {
    if (msg == kEvent && ++received == kPostBatch)
      gui.Stop();
    return LResult(1);
  });
  for (auto _ : state) {
    // The handler tests with ==, so the count must restart here; otherwise the second iteration
    // would pass 20000 without ever matching, and Run would never return.
    received = 0;
    // The worker only posts. The timed span ends when the GUI thread has handled all kPostBatch
    // records, not when the posting finishes.
    std::thread network([w] {
      for (int i = 0; i < kPostBatch; ++i)
        Post(w, kEvent, i, 0);
    });
    gui.Run();
    network.join();
  }
  // Items are iterations times 20000, so the reported rate is records handled per second.
  state.SetItemsProcessed(state.iterations() * kPostBatch);
  DestroyWindow(w);
}

template <class Gui> void SendRoundTrip(benchmark::State& state) {
  if (std::is_same_v<Gui, WxGui> && !WxReady()) {
    state.SkipWithError("no X display");
    return;
  }
  RegisterWindowClass("MSGWIN_BENCH");
  Gui gui;
  // Each Send gets wp + 1 back as a result to consume. kDone arrives only after the whole batch
  // and stops the loop.
  WindowHandle w = CreateWindow("MSGWIN_BENCH", [&](unsigned msg, WParam wp, LParam) {
    if (msg == kDone)
      gui.Stop();
    return LResult(wp + 1);
  });
  // This holds one sample per Send across all iterations, and it is appended only by the worker
  // thread.
  std::vector<double> micros;
  for (auto _ : state) {
    std::thread network([&] {
      for (int i = 0; i < kSendBatch; ++i) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(Send(w, kAsk, i, 0));
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
      }
      // kDone is posted, not sent, after the last Send, so Run returns only once the batch is
      // done.
      Post(w, kDone, 0, 0);
    });
    gui.Run();
    network.join();
  }
  std::sort(micros.begin(), micros.end());
  // With one iteration there are 2000 samples, so the median is index 1000 and p99 is index 1980
  // of the sorted list.
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
  state.SetItemsProcessed(state.iterations() * kSendBatch);
  DestroyWindow(w);
}

} // namespace

// These use real time because the work spans two threads, and the main thread's CPU time would
// miss the worker.
BENCHMARK_TEMPLATE(PostToGui, PlainGui)->Name("PostToGui/plain")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(PostToGui, WxGui)->Name("PostToGui/wx")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(SendRoundTrip, PlainGui)->Name("SendRoundTrip/plain")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(SendRoundTrip, WxGui)->Name("SendRoundTrip/wx")->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
