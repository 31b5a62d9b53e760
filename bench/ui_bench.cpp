// The validating edit: the cost of one keystroke through CRegularEdit against
// a plain wxTextCtrl, both as a text change made in the program (the filter
// alone) and as a key typed through the X server (what the agent feels).
// Needs an X display:
//   xvfb-run -a ui_bench
#include <benchmark/benchmark.h>

#include <wx/frame.h>
#include <wx/uiaction.h>

#include "controls/regular_edit.h"
#include "gui_loops.h"
#include "uitest/ui_wait.h"

namespace {

using benchgui::WxReady;

// The login dialog's agent number: digits, at most a few characters.
const wchar_t* const kDigits = L"[/d]";
constexpr int kKeysPerField = 16;

struct Field {
  explicit Field(bool validating) {
    frame = new wxFrame(nullptr, wxID_ANY, "bench", wxPoint(0, 0), wxSize(300, 80));
    if (validating) {
      auto* edit = new CRegularEdit(frame, wxID_ANY);
      edit->SetPattern(kDigits);
      text = edit;
    } else {
      text = new wxTextCtrl(frame, wxID_ANY);
    }
    frame->Show();
    uitest::PumpUntil([&] { return frame->IsShownOnScreen(); });
    text->SetFocus();
    uitest::PumpUntil([&] { return text->HasFocus(); }, 2000);
    text->Bind(wxEVT_TEXT, [this](wxCommandEvent& e) {
      ++changes;
      e.Skip();
    });
  }
  ~Field() {
    frame->Destroy();
    uitest::Pump(10);
  }
  wxFrame* frame;
  wxTextCtrl* text;
  int changes = 0;
};

// Alternately an accepted digit and a rejected letter, as written by an
// input method: straight into the text.
void TextChange(benchmark::State& state, bool validating) {
  if (!WxReady()) {
    state.SkipWithError("no X display");
    return;
  }
  Field field(validating);
  int n = 0;
  for (auto _ : state) {
    field.text->WriteText(n % 2 ? "a" : "1");
    if (++n % kKeysPerField == 0)
      field.text->Clear();
  }
  state.SetItemsProcessed(state.iterations());
}

// One key typed through the X server, until the edit has seen the change.
void TypedKey(benchmark::State& state, bool validating) {
  if (!WxReady()) {
    state.SkipWithError("no X display");
    return;
  }
  Field field(validating);
  wxUIActionSimulator sim;
  int n = 0;
  for (auto _ : state) {
    const int before = field.changes;
    sim.Char(n % 2 ? 'a' : '1');
    if (!uitest::PumpUntil([&] { return field.changes > before; }, 2000)) {
      state.SkipWithError("the key never arrived");
      return;
    }
    if (++n % kKeysPerField == 0)
      field.text->Clear();
  }
  state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK_CAPTURE(TextChange, plain_wxTextCtrl, false);
BENCHMARK_CAPTURE(TextChange, CRegularEdit, true);
BENCHMARK_CAPTURE(TypedKey, plain_wxTextCtrl, false)->Iterations(100);
BENCHMARK_CAPTURE(TypedKey, CRegularEdit, true)->Iterations(100);

BENCHMARK_MAIN();
