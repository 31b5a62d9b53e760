// The desktop shell: from the client session going online to the main
// frame shown (the login dialog's online message, the configuration writes,
// the end of the modal loop, a fresh main view), against an empty wx event
// round trip in the same run. Each re-login runs against the loopback
// redirect and login servers; only the stretch after "online" is timed.
// Needs an X display:
//   xvfb-run -a shell_bench
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include <wx/timer.h>
#include <wx/toplevel.h>

#include "env/endpoints.h"
#include "env/env.h"
#include "gui_loops.h"
#include "login/page_login.h"
#include "observer/observable.h"
#include "observer/observer.h"
#include "peer/login_server.h"
#include "peer_auth/auth_server.h"
#include "runtime/settings.h"
#include "session/client.h"
#include "shell/main_frame.h"
#include "shell/seatdesk_app.h"
#include "uitest/ui_wait.h"

namespace {

using Clock = std::chrono::steady_clock;
using benchgui::WxReady;
namespace env = qel::env;

constexpr int kWaitMs = 20000;
constexpr int kPollMs = 1;

// Notes the moment the client session it watches goes online.
class OnlineStamp : public corvane::IObserver {
public:
  void OnUpdate(corvane::IObservable* source) override {
    auto* client = dynamic_cast<qel::client::IClient*>(source);
    if (client && client->GetState() == qel::client::IClient::e_clientOnline)
      at = Clock::now();
  }
  Clock::time_point at{};
};

// The shell with its peers, logged in once, kept for the whole run.
struct Desk {
  Desk() {
    std::filesystem::create_directories(home);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (home / "documents").c_str(), 1);
    peer::LoginScript script;
    script.password = "ymp-pass";
    login = std::make_unique<peer::LoginServer>(script);
    ok = login->Start() && auth.Start();
    rt::Settings settings(env::kSettingsKey);
    settings.Set(env::kRedirectServerSetting, auth.GetAddressText());
    settings.Set(env::kLoginServersSetting, login->GetAddressText());
    // A re-login's dialog shows these: OK alone logs in.
    env::g_account = "acme";
    env::g_agentNumber = "1001";
    env::g_password = "secret";
    // Presses OK in whichever login dialog opens, once per dialog.
    presser.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { PressOk(); });
    presser.Start(kPollMs);
    ok = ok && shell.Init({}) == 0;
    if (!ok)
      return;
    shell.GetFrame()->Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
      event.Skip();
      if (event.IsShown())
        shownAt = Clock::now();
    });
    ok = uitest::PumpUntil([&] { return Shown(); }, kWaitMs);
  }
  ~Desk() {
    presser.Stop();
    if (CMainFrame* frame = shell.GetFrame())
      frame->Destroy();
    uitest::Pump(20);
    login.reset();
    shell.Exit();
    std::filesystem::remove_all(home);
  }

  void PressOk() {
    for (wxWindow* window : wxTopLevelWindows) {
      auto* dialog = dynamic_cast<CPageLogin*>(window);
      if (!dialog || !dialog->IsModal() || dialog->IsLoginInProgress() || CPageLogin::CreatedCount() == pressed)
        continue;
      pressed = CPageLogin::CreatedCount();
      if (auto client = std::dynamic_pointer_cast<corvane::IObservable>(env::g_client))
        client->Attach(stamp);
      wxCommandEvent click(wxEVT_BUTTON, CPageLogin::IDC_LOGIN);
      click.SetEventObject(dialog->FindWindow(CPageLogin::IDC_LOGIN));
      dialog->GetEventHandler()->AddPendingEvent(click);
    }
  }
  bool Shown() const {
    CMainFrame* frame = shell.GetFrame();
    return frame && frame->IsShown() && frame->GetView() && !frame->IsLoginOpen();
  }

  std::filesystem::path home = std::filesystem::temp_directory_path() / ("shell_bench." + std::to_string(getpid()));
  std::unique_ptr<peer::LoginServer> login;
  peer::AuthServer auth;
  SeatdeskShell shell;
  wxTimer presser;
  int pressed = 0;
  Clock::time_point shownAt{};
  std::shared_ptr<OnlineStamp> stamp = std::make_shared<OnlineStamp>();
  bool ok = false;
};

std::unique_ptr<Desk> g_desk;

Desk* TheDesk() {
  if (!g_desk && WxReady())
    g_desk = std::make_unique<Desk>();
  return g_desk && g_desk->ok ? g_desk.get() : nullptr;
}

// Handles events without sleeping in between, so the wait adds nothing.
bool SpinUntil(const std::function<bool()>& cond) {
  const auto end = Clock::now() + std::chrono::milliseconds(kWaitMs);
  while (!cond()) {
    if (Clock::now() > end)
      return false;
    wxTheApp->Yield(true);
  }
  return true;
}

// Online to the main frame shown with its new view.
void BM_OnlineToMainFrameShown(benchmark::State& state) {
  Desk* desk = TheDesk();
  if (!desk) {
    state.SkipWithError("no X display, or the shell did not log in");
    return;
  }
  CMainFrame* frame = desk->shell.GetFrame();
  for (auto _ : state) {
    desk->shownAt = {};
    desk->stamp->at = {};
    frame->BeginLogin();
    const bool done =
        uitest::PumpUntil([&] { return desk->shownAt != Clock::time_point{} && desk->Shown(); }, kWaitMs);
    if (!done || desk->stamp->at == Clock::time_point{}) {
      state.SkipWithError("the re-login did not come online");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(desk->shownAt - desk->stamp->at).count());
  }
}

// One queued call handled by the same loop: the floor of any GUI hand-over.
void BM_EmptyEventRoundTrip(benchmark::State& state) {
  Desk* desk = TheDesk();
  if (!desk) {
    state.SkipWithError("no X display, or the shell did not log in");
    return;
  }
  CMainFrame* frame = desk->shell.GetFrame();
  for (auto _ : state) {
    Clock::time_point handled{};
    const auto posted = Clock::now();
    frame->CallAfter([&] { handled = Clock::now(); });
    SpinUntil([&] { return handled != Clock::time_point{}; });
    state.SetIterationTime(std::chrono::duration<double>(handled - posted).count());
  }
}

} // namespace

BENCHMARK(BM_EmptyEventRoundTrip)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OnlineToMainFrameShown)->UseManualTime()->Iterations(20)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The peers and the services go before the process does.
  g_desk.reset();
  return 0;
}
