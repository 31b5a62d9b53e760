// The rich-text link control as the navigation bar shows it: five link
// captions set and painted, against five plain windows painting the same
// titles with wxDC::DrawText; and one hover redraw (the hovered link drawn
// again and painted) against a full render of that caption. Needs an X
// display:
//   xvfb-run -a link_bench
#include <benchmark/benchmark.h>

#include <array>

#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include "controls/hyper_link_static_ctrl.h"
#include "gui_loops.h"
#include "uitest/ui_wait.h"

namespace {

using benchgui::WxReady;

constexpr int kLinks = 5;
const std::array<const wchar_t*, kLinks> kTitles = {L"\u9996\u9875", L"\u5ba2\u6237\u8d44\u6599",
                                                    L"\u53d7\u7406\u8bb0\u5f55", L"\u4fee\u6539\u5bc6\u7801",
                                                    L"\u8bdd\u673a\u7ed1\u5b9a"};
constexpr int kWidth = 85;
constexpr int kHeight = 23;

wxString Caption(int i) {
  return wxString(L"[url=\"http://crm.example.com/page") << i << L"\"," << kTitles[i] << L"]" << kTitles[i]
                                                            << L"[/url]";
}

// A window that paints one title, the least a link could cost.
class PlainTitle : public wxWindow {
public:
  PlainTitle(wxWindow* parent, const wxPoint& at, const wxString& title) : m_title(title) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Create(parent, wxID_ANY, at, wxSize(kWidth, kHeight));
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
      wxPaintDC dc(this);
      dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
      dc.Clear();
      dc.SetTextForeground(*wxBLACK);
      dc.DrawText(m_title, 0, (kHeight - dc.GetCharHeight()) / 2);
    });
  }

private:
  wxString m_title;
};

struct Bar {
  Bar() {
    frame = new wxFrame(nullptr, wxID_ANY, "bench", wxPoint(0, 0), wxSize(kLinks * (kWidth + 6) + 20, 80));
    panel = new wxPanel(frame);
    frame->Show();
    uitest::PumpUntil([&] { return frame->IsShownOnScreen(); });
  }
  ~Bar() {
    frame->Destroy();
    uitest::Pump(10);
  }
  static wxPoint At(int i) { return wxPoint(6 + i * (kWidth + 6), 6); }
  wxFrame* frame;
  wxPanel* panel;
};

void BM_FiveLinksSetAndPainted(benchmark::State& state) {
  if (!WxReady()) {
    state.SkipWithError("no X display");
    return;
  }
  Bar bar;
  std::array<CHyperLinkStaticCtrl*, kLinks> links{};
  for (int i = 0; i < kLinks; ++i) {
    links[i] = new CHyperLinkStaticCtrl;
    links[i]->Create(0, wxRect(Bar::At(i), wxSize(kWidth, kHeight)), bar.panel, wxID_ANY);
  }
  uitest::Pump(50);
  for (auto _ : state)
    for (int i = 0; i < kLinks; ++i)
      links[i]->SetText(Caption(i)); // a shown control paints at once
  state.SetItemsProcessed(state.iterations() * kLinks);
}

void BM_FiveTitlesDrawText(benchmark::State& state) {
  if (!WxReady()) {
    state.SkipWithError("no X display");
    return;
  }
  Bar bar;
  std::array<PlainTitle*, kLinks> titles{};
  for (int i = 0; i < kLinks; ++i)
    titles[i] = new PlainTitle(bar.panel, Bar::At(i), kTitles[i]);
  uitest::Pump(50);
  for (auto _ : state)
    for (PlainTitle* title : titles) {
      title->Refresh();
      title->Update();
    }
  state.SetItemsProcessed(state.iterations() * kLinks);
}

// Hovering and leaving the home link: two redraws of the link a round.
void BM_HoverRedraw(benchmark::State& state) {
  if (!WxReady()) {
    state.SkipWithError("no X display");
    return;
  }
  Bar bar;
  auto* link = new CHyperLinkStaticCtrl;
  link->Create(0, wxRect(Bar::At(0), wxSize(kWidth, kHeight)), bar.panel, wxID_ANY);
  link->SetText(Caption(0));
  uitest::Pump(50);
  for (auto _ : state) {
    link->Highlight(0);
    link->Highlight(-1);
  }
  state.SetItemsProcessed(state.iterations() * 2);
}

void BM_FullRender(benchmark::State& state) {
  if (!WxReady()) {
    state.SkipWithError("no X display");
    return;
  }
  Bar bar;
  auto* link = new CHyperLinkStaticCtrl;
  link->Create(0, wxRect(Bar::At(0), wxSize(kWidth, kHeight)), bar.panel, wxID_ANY);
  uitest::Pump(50);
  for (auto _ : state)
    link->SetText(Caption(0));
  state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_FiveLinksSetAndPainted);
BENCHMARK(BM_FiveTitlesDrawText);
BENCHMARK(BM_HoverRedraw);
BENCHMARK(BM_FullRender);

BENCHMARK_MAIN();
