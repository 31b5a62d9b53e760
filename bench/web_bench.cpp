// Web pages: a page's command reaching the desktop and the desktop's call
// reaching the page, against an empty wx event round trip; a tab from the
// web message that opens it to its loaded, captioned page, against a bare
// wxWebView loading the same page. Pages come from a loopback HTTP peer.
// Needs an X display:
//   xvfb-run -a web_bench
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>

#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/stopwatch.h>
#include <wx/timer.h>
#include <wx/webview.h>

#include "cmd/cmd.h"
#include "cmd/request_queue.h"
#include "cmd/response_queue.h"
#include "cmd/web_ctrl_msg.h"
#include "cmd/web_msg.h"
#include "env/env.h"
#include "gui_loops.h"
#include "observer/observable.h"
#include "observer/observer.h"
#include "peer_http/http_server.h"
#include "web/page_web.h"
#include "web/tab_ctrl.h"
#include "web/web.h"

namespace {

// Upper bound on every wait in this file: RunUntil stops polling after 20000 ms and
// RunUntilEnded's guard timer ends its loop then, so a stuck page makes a benchmark skip or move
// on instead of hanging.
constexpr int kLimitMs = 20000;
// The only page the loopback server ever serves, whatever the path; ping passes its argument to
// window.external.OnSendCmd, which is how a script call becomes a command on the desktop's request
// queue.
const char* const kPage = "<html><head><title>bench</title><script>"
                          "function ping(n) { window.external.OnSendCmd(n); return n; }"
                          "</script></head><body>bench</body></html>";

// Every benchmark calls this first and skips when it returns false; the WebKit variables are set
// before any web view is created.
bool Ready() {
  // No GPU under a headless X server.
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
  return benchgui::WxReady();
}

// Runs a real event loop until cond holds (a script call inside a yield
// would never be answered).
bool RunUntil(const std::function<bool()>& cond) {
  // When cond already holds, no loop or timer is started at all, so RunUntil([] { return true; })
  // returns at once.
  if (cond())
    return true;
  wxGUIEventLoop loop;
  wxEventLoopActivator activate(&loop);
  wxStopWatch watch;
  wxTimer poll;
  // Polls cond every 1 ms; the result is cond() after the loop, so a run that stopped on the time
  // limit returns false.
  poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (cond() || watch.Time() > kLimitMs)
      loop.ScheduleExit();
  });
  poll.Start(1);
  loop.Run();
  return cond();
}

// Function-local statics: the server is built and started on the first call and shared by all
// benchmarks, so /page.html and /home.html get the same kPage body.
peer::HttpServer& Site() {
  static peer::HttpServer server([](const peer::HttpRequest&) {
    peer::HttpResponse response;
    response.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    response.body = kPage;
    return response;
  });
  static const bool started = server.Start();
  (void)started;
  return server;
}

// Runs the loop until a handler ends it (no polling in the measured path).
void RunUntilEnded() {
  // No polling: a handler must call EndLoop, or the one-shot guard ends the loop after kLimitMs.
  wxGUIEventLoop loop;
  wxEventLoopActivator activate(&loop);
  wxTimer guard;
  guard.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { loop.ScheduleExit(); });
  guard.StartOnce(kLimitMs);
  loop.Run();
}

// Ends whichever loop is active, normally the one RunUntilEnded activated; does nothing when none
// is.
void EndLoop() {
  if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
    loop->ScheduleExit();
}

class CommandCounter : public corvane::IObserver {
public:
  // Takes every queued command when the source is a request queue; only web messages of kind
  // e_command are counted, and each ends the active loop, which is what wakes the round-trip
  // benchmark.
  void OnUpdate(corvane::IObservable* source) override {
    std::vector<std::shared_ptr<cmd::ICmd>> commands;
    if (auto* queue = dynamic_cast<cmd::IRequestQueue*>(source))
      queue->Fetch(commands);
    for (const auto& c : commands)
      if (auto web = std::dynamic_pointer_cast<cmd::IWebMsg>(c); web && web->GetKind() == cmd::IWebMsg::e_command) {
        ++count;
        EndLoop();
      }
  }
  int count = 0;
};

struct Desk {
  Desk() {
    // The global queues exist and the counter observes the request queue before the page is
    // created, so the page's first commands are seen.
    qel::env::g_requestQueue = cmd::IRequestQueue::New();
    qel::env::g_responseQueue = cmd::IResponseQueue::New();
    dynamic_cast<corvane::IObservable*>(qel::env::g_requestQueue.get())->Attach(counter);
    frame = new wxFrame(nullptr, wxID_ANY, "bench", wxPoint(0, 0), wxDefaultSize);
    frame->SetClientSize(826, 445);
    page = new CPageWeb;
    page->Create(frame, wxRect(0, 0, 826, 445));
    frame->Show();
    // Waits for the frame to be on screen before any page is opened in it.
    RunUntil([&] { return frame->IsShownOnScreen(); });
  }
  ~Desk() {
    frame->Destroy();
    RunUntil([] { return true; });
    qel::env::g_requestQueue.reset();
    qel::env::g_responseQueue.reset();
  }
  void Post(int kind, const std::string& url, const std::string& target) {
    auto msg = cmd::IWebMsg::New();
    msg->SetKind(kind);
    msg->SetText(url);
    msg->SetTarget(target);
    qel::env::g_requestQueue->Post(std::dynamic_pointer_cast<cmd::ICmd>(msg));
  }
  // A tab counts as loaded once it exists and its caption has left the connecting caption;
  // Loaded(1) is false while only one tab is open.
  bool Loaded(int index) {
    return page->Host().Count() > index &&
           page->GetTabCtrl()->GetTabText(index) != wxString::FromUTF8(WebTabHost::kConnectingCaption);
  }
  std::shared_ptr<CommandCounter> counter = std::make_shared<CommandCounter>();
  wxFrame* frame = nullptr;
  CPageWeb* page = nullptr;
};

void BM_PageCommandRoundTrip(benchmark::State& state) {
  if (!Ready()) {
    state.SkipWithError("no X display");
    return;
  }
  Desk desk;
  desk.Post(cmd::IWebMsg::e_open, Site().Url("/page.html"), "");
  if (!RunUntil([&] { return desk.Loaded(0); })) {
    state.SkipWithError("the page did not load");
    return;
  }
  auto* web = dynamic_cast<CWeb*>(desk.page->PageAt(0).get());
  int n = 0;
  for (auto _ : state) {
    // Desktop to page (a script call, waited for), page to desktop (its
    // command on the request queue).
    web->CallScript("ping", {std::to_string(++n)}, nullptr);
    // n and count move together: in iteration 3, ping("3") runs and, while count is still 2, the
    // loop runs until OnUpdate sees the third command and ends it.
    if (desk.counter->count != n)
      RunUntilEnded();
  }
}
BENCHMARK(BM_PageCommandRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_EmptyWxEventRoundTrip(benchmark::State& state) {
  if (!Ready()) {
    state.SkipWithError("no X display");
    return;
  }
  wxFrame frame(nullptr, wxID_ANY, "bench");
  int handled = 0;
  for (auto _ : state) {
    // The empty handler still ends the loop, so each iteration times one posted call's trip
    // through a fresh event loop.
    frame.CallAfter([&] {
      ++handled;
      EndLoop();
    });
    RunUntilEnded();
  }
}
BENCHMARK(BM_EmptyWxEventRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_TabOpenToLoaded(benchmark::State& state) {
  if (!Ready()) {
    state.SkipWithError("no X display");
    return;
  }
  Desk desk;
  desk.Post(cmd::IWebMsg::e_open, Site().Url("/home.html"), "");
  // The first tab is opened before timing, so each measured open is the second tab, index 1.
  RunUntil([&] { return desk.Loaded(0); });
  for (auto _ : state) {
    desk.Post(cmd::IWebMsg::e_open, Site().Url("/page.html"), WebTabHost::kBlankTarget);
    if (!RunUntil([&] { return desk.Loaded(1); })) {
      state.SkipWithError("the tab did not load");
      return;
    }
    // Closing is left out of the timing; waiting until one tab remains lets the next iteration
    // measure index 1 again.
    state.PauseTiming();
    auto ctrl = cmd::IWebCtrlMsg::New();
    ctrl->SetOp(cmd::IWebCtrlMsg::e_close);
    qel::env::g_requestQueue->Post(std::dynamic_pointer_cast<cmd::ICmd>(ctrl));
    RunUntil([&] { return desk.page->Host().Count() == 1; });
    state.ResumeTiming();
  }
}
BENCHMARK(BM_TabOpenToLoaded)->Unit(benchmark::kMillisecond)->Iterations(8);

void BM_BareWebViewLoad(benchmark::State& state) {
  if (!Ready()) {
    state.SkipWithError("no X display");
    return;
  }
  auto* frame = new wxFrame(nullptr, wxID_ANY, "bench", wxPoint(0, 0), wxSize(826, 470));
  frame->Show();
  RunUntil([&] { return frame->IsShownOnScreen(); });
  for (auto _ : state) {
    bool loaded = false;
    // y 23 plus height 422 ends at 445, the client height Desk gives its page, so both loads
    // render the same area.
    wxWebView* view = wxWebView::New(frame, wxID_ANY, Site().Url("/page.html"), wxPoint(0, 23), wxSize(826, 422));
    view->Bind(wxEVT_WEBVIEW_LOADED, [&](wxWebViewEvent&) { loaded = true; });
    if (!RunUntil([&] { return loaded; })) {
      state.SkipWithError("the view did not load");
      return;
    }
    state.PauseTiming();
    // Destroying the view is left out of the timing.
    view->Destroy();
    RunUntil([] { return true; });
    state.ResumeTiming();
  }
  frame->Destroy();
}
BENCHMARK(BM_BareWebViewLoad)->Unit(benchmark::kMillisecond)->Iterations(8);

} // namespace

BENCHMARK_MAIN();
