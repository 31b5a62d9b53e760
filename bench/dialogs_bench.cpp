// The call bar's dialogs: a keypad click until the digit reaches a listening
// window (tone played on a virtual playback device), against an empty event
// queued to that window and received; and the transfer list for 200 groups
// of 50 agents, against copying the two maps it is built from.
// The keypad needs an X display:
//   xvfb-run -a dialogs_bench
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include "common/window_events.h"
#include "dialogs/page_dial.h"
#include "dialogs/transfer_list.h"
#include "gui_loops.h"
#include "pelta/io/sound_play.h"
#include "uitest/ui_wait.h"
#include "wave/virtual_backend.h"

namespace {

using benchgui::WxReady;

// Groups and members per group size the transfer list at 200 × 50 = 10,000 agents, the figure both
// map benchmarks report as their items per iteration.
constexpr int kGroups = 200;
constexpr int kMembersPerGroup = 50;
// Every tenth agent also belongs to the next group.
constexpr int kSharedEvery = 10;

// Counts digit events from its handler; Drain polls `received`, so the count only rises when the
// GUI loop dispatches an event to this panel.
struct Listener : wxPanel {
  explicit Listener(wxWindow* parent) : wxPanel(parent) {
    Bind(ui::wxEVT_DIALPAD_DIGIT, [this](wxCommandEvent&) { ++received; });
  }
  int received = 0;
};

// Handles events until the listener has `count`, without the sleeps of a
// test's wait.
bool Drain(const Listener& listener, int count) {
  // Each spin yields once to the event loop. After more than a million spins Drain returns false,
  // which both GUI benchmarks report as a lost event.
  for (int spins = 0; listener.received < count; ++spins) {
    if (spins > 1000000)
      return false;
    wxTheApp->Yield(true);
  }
  return true;
}

// The listener is a child of the frame, so wx deletes it with the frame. Destroy() hands the
// deletion to wx, and the pump afterwards gives wx turns to carry it out.
struct Window {
  Window() {
    frame = new wxFrame(nullptr, wxID_ANY, "bench", wxPoint(0, 0), wxSize(300, 200));
    listener = new Listener(frame);
    frame->Show();
    // Waiting until the frame is on screen keeps the window's first showing out of the timed
    // iterations.
    uitest::PumpUntil([&] { return frame->IsShownOnScreen(); });
  }
  ~Window() {
    frame->Destroy();
    uitest::Pump(10);
  }
  wxFrame* frame;
  Listener* listener;
};

void BM_EmptyEventRoundTrip(benchmark::State& state) {
  if (!WxReady()) {
    state.SkipWithError("no X display");
    return;
  }
  // Baseline: the cost of posting one digit event and having the listener receive it, with no
  // keypad in between.
  Window window;
  int sent = 0;
  for (auto _ : state) {
    ui::PostWindowEvent(window.listener, ui::wxEVT_DIALPAD_DIGIT, 0, '5');
    // `sent` is cumulative, so Drain waits for exactly this iteration's event. On the third
    // iteration, for example, it waits until `received` reaches 3.
    if (!Drain(*window.listener, ++sent)) {
      state.SkipWithError("event lost");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EmptyEventRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_KeypadClickToListener(benchmark::State& state) {
  if (!WxReady()) {
    state.SkipWithError("no X display");
    return;
  }
  // A per-process directory under temp, named with the pid, becomes XDG_CONFIG_HOME. Anything
  // written under the config home then lands there and is removed at the end.
  const auto dir = std::filesystem::temp_directory_path() / ("dialogs_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  // A virtual backend with one playback device, "Keypad", becomes the render device, so the
  // click's tone plays without sound hardware.
  auto vb = wave::VirtualBackend::New(wave::VirtualBackend::Clock::Free);
  vb->AddDevice(wave::Direction::Playback, "Keypad");
  wave::SetBackend(vb);
  pelta::io::ISoundPlay::SetRenderDevice("Keypad");
  {
    Window window;
    CPageDial keypad;
    keypad.Create(window.frame);
    keypad.AddListener(window.listener);
    keypad.Show();
    uitest::PumpUntil([&] { return keypad.IsShownOnScreen(); });
    auto* key = keypad.FindWindow(CPageDial::kKeys[4].id);
    int clicks = 0;
    for (auto _ : state) {
      // The button event is delivered synchronously to the key. Drain then waits until the
      // resulting digit reaches the listener.
      wxCommandEvent click(wxEVT_BUTTON, key->GetId());
      click.SetEventObject(key);
      key->ProcessWindowEvent(click);
      if (!Drain(*window.listener, ++clicks)) {
        state.SkipWithError("digit lost");
        break;
      }
    }
    state.SetItemsProcessed(state.iterations());
    // Sounds are stopped before the keypad goes away and the backend is cleared.
    pelta::io::ISoundPlay::StopAll();
    keypad.Hide();
  }
  wave::SetBackend(nullptr);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_KeypadClickToListener)->Unit(benchmark::kMicrosecond);

struct Groups {
  Groups() {
    // Extension numbers count up from 8001. Member ids are g*1000+m, so group 3's member 7 is
    // 3007.
    int64_t number = 8000;
    for (int g = 1; g <= kGroups; ++g) {
      departments.Add(g, "组" + std::to_string(g));
      for (int m = 0; m < kMembersPerGroup; ++m) {
        const int64_t member = g * 1000 + m;
        extensions.Add(g, member, std::to_string(++number));
        // Members 0, 10, 20, 30 and 40 of groups 1 to 199 also join the next group under the same
        // number: 995 extra entries. The last group has no next group.
        if (m % kSharedEvery == 0 && g < kGroups)
          extensions.Add(g + 1, member, std::to_string(number));
      }
    }
  }
  qel::env::DepartmentContainer departments;
  qel::env::ExtensionContainer extensions;
};

void BM_TransferList(benchmark::State& state) {
  const Groups groups;
  for (auto _ : state) {
    auto list = transfer::BuildTransferList(groups.departments.GetDepartments(), groups.extensions);
    benchmark::DoNotOptimize(list.data());
  }
  // The item count covers the 10,000 agents and leaves out the shared second entries.
  state.SetItemsProcessed(state.iterations() * kGroups * kMembersPerGroup);
}
BENCHMARK(BM_TransferList)->Unit(benchmark::kMicrosecond);

// Baseline for BM_TransferList: only copying the two maps the list is built from.
void BM_CopyTheTwoMaps(benchmark::State& state) {
  const Groups groups;
  for (auto _ : state) {
    auto departments = groups.departments.GetDepartments();
    auto extensions = groups.extensions;
    benchmark::DoNotOptimize(&departments);
    benchmark::DoNotOptimize(&extensions);
  }
  state.SetItemsProcessed(state.iterations() * kGroups * kMembersPerGroup);
}
BENCHMARK(BM_CopyTheTwoMaps)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
