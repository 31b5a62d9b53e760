// USB handset manager: a handset key's way from the stand-in library's thread
// to a listener on the GUI thread (median, p99) against a worker's bare post
// to a message window, on the plain loop and on the wx loop; and loading a
// plug-in folder per plug-in against bare dlopen/dlclose of the same files.
// The wx cases need an X display:
//   xvfb-run -a usb_bench
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include <wx/frame.h>

#include "common/message_box.h"
#include "fake_device_source.h"
#include "gui_loops.h"
#include "handsetsim/test_side.h"
#include "msgwin/message_window.h"
#include "usb/usb_driver_loader.h"
#include "common/window_events.h"
#include "usb/usb_phone_mgr.h"

namespace {

using benchgui::PlainGui;
using benchgui::WxGui;
using benchgui::WxReady;
using Clock = std::chrono::steady_clock;

// Keys timed in each benchmark iteration; it is also how many samples each iteration adds for
// Percentiles, 2000 per iteration.
constexpr int kKeyBatch = 2000;
constexpr int kFirstDigit = 128;
// Message numbers above msgwin::kUserMessage: kEvent is the bare post that WorkerPost counts, and
// kDone tells the stopper window in TimeToGui to end the GUI loop.
constexpr unsigned kEvent = msgwin::kUserMessage + 1;
constexpr unsigned kDone = msgwin::kUserMessage + 2;
constexpr const char* kBenchClass = "USB_BENCH";
constexpr const char* kHandset = "usb#vid_6993&pid_b001#1-1";
constexpr uint32_t kHookModel = 600;

// A folder of copies of the handset plug-in, removed at the end.
class PluginCopies {
public:
  // mkdtemp replaces the XXXXXX in place and returns null on failure. On failure folder stays
  // empty, so the loop copies nothing and files stays empty too. copy_file without an error_code
  // throws if a copy fails.
  explicit PluginCopies(int count) {
    std::string pattern = (std::filesystem::temp_directory_path() / "usb_bench_XXXXXX").string();
    if (::mkdtemp(pattern.data()))
      folder = pattern;
    for (int i = 0; i < count && !folder.empty(); ++i) {
      files.push_back(folder + "/libhandlink" + std::to_string(i) + ".so");
      std::filesystem::copy_file(HANDLINK_PLUGIN_PATH, files.back());
    }
  }
  // remove_all takes an error_code, so a failed removal cannot throw out of the destructor.
  ~PluginCopies() {
    std::error_code ignored;
    if (!folder.empty())
      std::filesystem::remove_all(folder, ignored);
  }
  std::string folder;
  std::vector<std::string> files;
};

// Counts the keys that reach the listeners when no window listens (plain loop).
class CountingMgr : public USBController::CUsbPhoneMgr {
public:
  using CUsbPhoneMgr::CUsbPhoneMgr;
  // Set only in the plain-loop case; while it is null, keys are not counted here.
  std::atomic<int>* keys = nullptr;

protected:
  // Counts only kUsbPhoneKey notices, then always forwards to the base class so its own listener
  // dispatch still runs.
  void NotifyListeners(int wparam, int lparam) override {
    if (keys && wparam == ui::kUsbPhoneKey)
      ++*keys;
    CUsbPhoneMgr::NotifyListeners(wparam, lparam);
  }
};

// Sorts in place and reads by index: with 2000 samples the median is element 1000 and p99 is
// element 1980. micros must not be empty.
void Percentiles(benchmark::State& state, std::vector<double>& micros) {
  std::sort(micros.begin(), micros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}

// Runs `send` (one event, from a worker) kKeyBatch times per iteration and
// times each until `received` has counted it on the GUI thread.
template <class Gui, class Send>
void TimeToGui(benchmark::State& state, Gui& gui, std::atomic<int>& received, Send send) {
  // The stopper window lives on this thread. Its callback stops the loop when the worker's kDone
  // arrives, and that is what lets gui.Run() return.
  msgwin::RegisterWindowClass(kBenchClass);
  const msgwin::WindowHandle stopper = msgwin::CreateWindow(kBenchClass, [&](unsigned msg, msgwin::WParam, msgwin::LParam) {
    if (msg == kDone)
      gui.Stop();
    return msgwin::LResult(1);
  });
  std::vector<double> micros;
  for (auto _ : state) {
    // Only one event is in flight at a time: the worker waits until received passes the count it
    // saw before sending, so each sample is one full trip. Samples build up across iterations;
    // only the worker writes micros, and it is read only after join.
    std::thread worker([&] {
      for (int i = 0; i < kKeyBatch; ++i) {
        const int target = received.load() + 1;
        const auto start = Clock::now();
        send(i);
        while (received.load() < target)
          std::this_thread::yield();
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      }
      // Posted after the whole batch, so the loop has handled every delivery before it stops.
      msgwin::Post(stopper, kDone, 0, 0);
    });
    gui.Run();
    worker.join();
  }
  Percentiles(state, micros);
  state.SetItemsProcessed(state.iterations() * kKeyBatch);
  msgwin::DestroyWindow(stopper);
}

template <class Gui> void KeyToListener(benchmark::State& state) {
  constexpr bool wx = std::is_same_v<Gui, WxGui>;
  if (wx && !WxReady()) {
    state.SkipWithError("no X display");
    return;
  }
  handsetsim::Reset();
  handsetsim::SetModel(kHookModel);
  PluginCopies plugins(1);
  // Any message box the manager shows is answered OK at once, so nothing blocks the run; the
  // previous function is put back at the end.
  const auto previousBox = ui::SetMessageBoxFn([](wxWindow*, const wxString&, const wxString&, long) { return wxID_OK; });
  Gui gui;
  std::atomic<int> received{0};
  auto source = std::make_unique<usbtest::FakeDeviceSource>();
  source->Plug(kHandset);
  // The fake source already holds the handset when the manager is built over the folder of plug-in
  // copies.
  CountingMgr manager(std::move(source), plugins.folder);
  wxFrame* listener = nullptr;
  // The wx case counts through a real listener frame's bound event; the plain case counts inside
  // CountingMgr instead.
  if constexpr (wx) {
    listener = new wxFrame(nullptr, wxID_ANY, "listener");
    listener->Bind(ui::wxEVT_USBPHONE_EVENT, [&](wxCommandEvent&) { ++received; });
    manager.AddListener(listener);
  } else {
    manager.keys = &received;
  }
  // Scanning and enabling must both succeed before any key is timed. Otherwise the case is
  // skipped, but the cleanup below still runs.
  if (!manager.ScanDevices() || !manager.AskToEnable()) {
    state.SkipWithError("the simulated handset did not open");
  } else {
    // Key codes cycle through ten values starting at kFirstDigit: i = 13 presses kFirstDigit + 3.
    TimeToGui(state, gui, received, [](int i) { handsetsim::PressKey(kFirstDigit + i % 10); });
  }
  if (listener)
    listener->Destroy();
  ui::SetMessageBoxFn(previousBox);
}

template <class Gui> void WorkerPost(benchmark::State& state) {
  if (std::is_same_v<Gui, WxGui> && !WxReady()) {
    state.SkipWithError("no X display");
    return;
  }
  Gui gui;
  std::atomic<int> received{0};
  msgwin::RegisterWindowClass(kBenchClass);
  const msgwin::WindowHandle window = msgwin::CreateWindow(kBenchClass, [&](unsigned msg, msgwin::WParam, msgwin::LParam) {
    if (msg == kEvent)
      ++received;
    return msgwin::LResult(1);
  });
  // wparam carries the key index; the window callback ignores it.
  TimeToGui(state, gui, received, [window](int i) { msgwin::Post(window, kEvent, i, 0); });
  msgwin::DestroyWindow(window);
}

void FolderLoad(benchmark::State& state) {
  const int count = int(state.range(0));
  PluginCopies plugins(count);
  USBController::CUsbDriverLoader loader;
  for (auto _ : state) {
    loader.Load(plugins.folder);
    loader.Unload();
  }
  // kIsRate with kInvert turns plug-ins per second into seconds per plug-in over iterations ×
  // count: 1000 iterations of 4 plug-ins in 2 s give 0.5 ms each. kIs1000 selects decimal
  // prefixes.
  state.counters["s_per_plugin"] =
      benchmark::Counter(double(state.iterations()) * count, benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                         benchmark::Counter::kIs1000);
}

void BareDlopen(benchmark::State& state) {
  const int count = int(state.range(0));
  PluginCopies plugins(count);
  for (auto _ : state) {
    for (const std::string& file : plugins.files) {
      // RTLD_NOW resolves every symbol at open, so each open pays the full binding cost; a null
      // handle is simply skipped.
      void* library = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
      benchmark::DoNotOptimize(library);
      if (library)
        ::dlclose(library);
    }
  }
  state.counters["s_per_plugin"] =
      benchmark::Counter(double(state.iterations()) * count, benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                         benchmark::Counter::kIs1000);
}

} // namespace

// Real time is used because the cost lies in cross-thread waits, which the main thread's CPU time
// would miss.
BENCHMARK_TEMPLATE(KeyToListener, PlainGui)->Name("KeyToListener/plain")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(WorkerPost, PlainGui)->Name("WorkerPost/plain")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(KeyToListener, WxGui)->Name("KeyToListener/wx")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(WorkerPost, WxGui)->Name("WorkerPost/wx")->UseRealTime()->Unit(benchmark::kMillisecond);
// The argument is how many plug-in copies the folder holds: one or four.
BENCHMARK(FolderLoad)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BareDlopen)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
