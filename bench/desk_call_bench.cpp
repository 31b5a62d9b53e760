// The whole call at the desktop, against the loopback call centre: the
// desktop's services logged in through the HTTP login on virtual sound
// cards (paced clock), a call offered by the far party, answered and
// running with sound both ways.
//
// BM_DeskCallCpu: the desktop's CPU per second of call. The call centre is
// the seatdesk-callcentre program in a process of its own (as scripts/run
// starts it), so every thread of this process but the virtual cards' clock
// is the desktop's. Case 0: the services alone, the phone answered and hung
// up through its own interface, this thread serving the message windows as
// a GUI thread does. Case 1: the call bar window on the wx loop, the call
// answered and hung up by its button. Case 2: the main page (call bar,
// navigation bar, web pages with the home and calling pages, status bar);
// the web pages' own processes are shown apart (`web_pct`). The program's
// threads (far party, servers) are shown beside them (`centre_pct`).
// BM_DeskCallDelay: the far party's microphone clicks (a 100 ms tone burst
// every second); the time from a click to its start on the agent's speaker,
// on the cards' clock (the call centre in this process, on the same cards),
// against the jitter buffer's delay bounds.
// Needs an X display for cases 1 and 2:
//   xvfb-run -a build/bench/desk_call_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/timer.h>

#include "agent_desk.h"
#include "channel/ypp_channel.h"
#include "clicks.h"
#include "config/config_user.h"
#include "fixture_runs.h"
#include "gui_loops.h"
#include "msgwin/wx_loop.h"
#include "pages/page_main.h"
#include "pages/page_tool_bar.h"
#include "phone/phone.h"
#include "phone/phone_control.h"
#include "phone/voice_channel.h"
#include "protocol/ymp_enums.h"
#include "thread_groups.h"
#include "uitest/ui_wait.h"

extern char** environ;

namespace {

using namespace desktest;
namespace env = qel::env;
using Clock = std::chrono::steady_clock;

constexpr const char* kEquipment = "vwave-clock";
constexpr const char* kGui = "gui";
// After the answer, before the measured stretch: the connect tone's time,
// the voice flags set, the jitter buffer settled.
constexpr uint32_t kSettleMs = 1000;
constexpr uint32_t kCallMs = 10000;
constexpr int kWaitMs = 20000;
constexpr std::chrono::milliseconds kWaitLimit(kWaitMs);
// As the call bar sets them from the configuration (echo cancellation, noise suppression).
constexpr unsigned kVoiceFlagEchoCancel = 4;
constexpr unsigned kVoiceFlagDenoise = 1;
const wxSize kBarViewSize(760, 120);
const wxSize kMainViewSize(826, 564);

constexpr benchclicks::Clicks kClicks{1000, 0.5, 1000, 100};
constexpr int kClickThreshold = 1600; // about -26 dBFS on the agent's speaker
constexpr uint32_t kQuietBeforeClickMs = 300;
constexpr uint32_t kDelayMs = 10000;
constexpr uint32_t kDelayPollMs = 50;

enum Desktop : int64_t { e_services = 0, e_callBar = 1, e_mainPage = 2 };
const char* const kDesktopNames[] = {"services alone", "call bar window", "main page"};

using benchfixture::FailureCount;
using benchfixture::NameThisThread;

phone::IPhoneControl& Control(const std::shared_ptr<phone::IPhone>& p) {
  return dynamic_cast<phone::IPhoneControl&>(*p);
}

// seatdesk-callcentre in a process of its own; it writes its overrides into
// the settings of $XDG_CONFIG_HOME, which it inherits.
class CentreProgram {
public:
  ~CentreProgram() { Stop(); }

  bool Start(std::string& why) {
    // Close-on-exec: no later child (a web process) holds the program's output.
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
      why = "no pipe";
      return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    char* argv[] = {const_cast<char*>(SEATDESK_CALLCENTRE_PROGRAM), nullptr};
    const int spawned = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    m_out = out[0];
    if (spawned != 0) {
      m_pid = 0;
      why = "seatdesk-callcentre did not start";
      return false;
    }
    // Ready once it has named the account, its overrides written.
    std::string said;
    const auto until = Clock::now() + kWaitLimit;
    while (said.find("account") == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      pollfd readable{m_out, POLLIN, 0};
      char chunk[512];
      const ssize_t n = left > 0 && poll(&readable, 1, int(left)) == 1 ? read(m_out, chunk, sizeof(chunk)) : 0;
      if (n <= 0) {
        why = "seatdesk-callcentre did not come up: " + said;
        return false;
      }
      said.append(chunk, size_t(n));
    }
    return true;
  }

  void Stop() {
    if (m_pid) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
      m_pid = 0;
    }
    if (m_out >= 0)
      close(m_out);
    m_out = -1;
  }

  pid_t Pid() const { return m_pid; }

private:
  pid_t m_pid = 0;
  int m_out = -1;
};

// The agent desk driven by hand instead of by a test runner.
class Desk : public AgentDesk {
public:
  void TestBody() override {}

  // Logged in; the agent's microphone plays its tone when `talking`.
  bool Open(bool talking, std::string& why) {
    const int failures = FailureCount();
    SetUp();
    if (FailureCount() == failures)
      LogIn();
    if (FailureCount() != failures) {
      why = "the desktop did not log in at the call centre";
      return false;
    }
    *agentTalking = talking;
    return true;
  }
  void Close() { TearDown(); }
  // As the call bar would set it: the far party calls an idle agent.
  void GoIdle() { SetPresence(e_subState_normal); }

  wave::VirtualBackend& Backend() { return *backend; }
  peer::CallCentre& Centre() { return *centre; }
};

// The same with the call centre in a program of its own.
class DeskAtProgram : public Desk {
public:
  pid_t CentrePid() const { return m_program.Pid(); }

protected:
  void StartCentre() override {
    std::string why;
    ASSERT_TRUE(m_program.Start(why)) << why;
  }
  void StopCentre() override { m_program.Stop(); }

private:
  CentreProgram m_program;
};

// The offered call once its voice has started (it can then be answered).
std::shared_ptr<phone::IPhone> OfferedCall(const std::function<bool(const std::function<bool()>&)>& serve) {
  std::shared_ptr<phone::IPhone> offered;
  serve([&] {
    auto phone = env::g_phoneContainer->GetCurrentPhone();
    if (phone && phone->GetState() == phone::e_phoneIncoming &&
        dynamic_cast<phone::IVoiceChannel&>(*phone).IsRunning() == 1)
      offered = phone;
    return offered != nullptr;
  });
  return offered;
}

// The services' own answer, with the voice flags the call bar would set.
bool AnswerHeadless(const std::shared_ptr<phone::IPhone>& phone) {
  auto serve = [](const std::function<bool()>& cond) { return testsupport::PumpUntil(cond, kWaitLimit); };
  if (!serve([&] { return Control(phone).Answer() == 1; }) ||
      !serve([&] { return phone->GetState() == phone::e_phoneConnected; }))
    return false;
  dynamic_cast<phone::IVoiceChannel&>(*phone).SetProcessingFlags(kVoiceFlagEchoCancel | kVoiceFlagDenoise);
  return true;
}

// Serves this thread's message windows until `until`, sleeping in between
// as a GUI thread does.
void ServeUntil(Clock::time_point until) {
  for (auto now = Clock::now(); now < until; now = Clock::now()) {
    msgwin::DispatchPending();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
    msgwin::WaitForMessage(uint32_t(std::max<int64_t>(left, 1)));
  }
}

// Runs the wx loop for `ms`, as the program's loop runs.
void RunWxLoop(uint32_t ms) {
  wxGUIEventLoop loop;
  wxTimer stop;
  stop.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { loop.ScheduleExit(); });
  stop.StartOnce(int(ms));
  loop.Run();
}

// The desktop's windows on the wx loop: the call bar in a frame of its own,
// or the main page (call bar, navigation bar, web pages, status bar).
class DeskWindow {
public:
  explicit DeskWindow(wave::VirtualBackend& backend) : m_backend(backend) {}

  bool Open(bool mainPage) {
    // Idle once the home page has loaded, so the far party calls.
    std::dynamic_pointer_cast<config::IConfigUser>(env::g_config)->SetLoginState(e_subState_normal);
    m_loop = std::make_unique<msgwin::WxLoopBackend>();
    m_frame = new wxFrame(nullptr, wxID_ANY, wxString(L"座席"), wxPoint(0, 0), wxDefaultSize);
    auto* view = new wxPanel(m_frame);
    wxWindow* shown = nullptr;
    if (mainPage) {
      m_frame->SetClientSize(kMainViewSize);
      view->SetSize(kMainViewSize);
      auto* page = new CPageMain;
      if (!page->Create(view))
        return false;
      page->SetSize(wxRect(wxPoint(0, 0), kMainViewSize));
      m_bar = page->GetToolBar();
      shown = page;
    } else {
      m_frame->SetClientSize(kBarViewSize);
      m_bar = new CPageToolBar;
      if (!m_bar->Create(view))
        return false;
      shown = m_bar;
    }
    // The call tones and the call both open the agent's speaker, as on a desktop.
    m_backend.SetShared(kAgentSpeaker);
    m_frame->Show();
    if (!m_bar || !uitest::PumpUntil([&] { return shown->IsShownOnScreen(); }))
      return false;
    if (mainPage) // the web pages say when the home page has loaded
      return uitest::PumpUntil([] { return env::g_currentUser->GetReadyStage() != 0; }, kWaitMs);
    env::g_currentUser->SetReadyStage(qel::user::IUser::e_homePageLoaded);
    Observable(env::g_currentUser).Notify();
    return true;
  }
  ~DeskWindow() {
    if (m_frame)
      m_frame->Destroy();
    uitest::Pump(50);
    m_loop.reset();
  }

  // Presses the main button while it reads `caption` until `done`.
  bool PressUntil(const char* caption, const std::function<bool()>& done) {
    return uitest::PumpUntil([&] {
      if (done())
        return true;
      auto* button = m_bar->FindWindow(CPageToolBar::kCallId);
      if (button->IsEnabled() && button->GetLabel() == wxString::FromUTF8(caption)) {
        wxCommandEvent click(wxEVT_BUTTON, CPageToolBar::kCallId);
        click.SetEventObject(button);
        button->ProcessWindowEvent(click);
      }
      return false;
    });
  }

private:
  wave::VirtualBackend& m_backend;
  std::unique_ptr<msgwin::WxLoopBackend> m_loop;
  wxFrame* m_frame = nullptr;
  CPageToolBar* m_bar = nullptr;
};

// CPU seconds by thread group between two snapshots, the equipment apart.
struct Spent {
  double cpu = 0;
  double gui = 0; // the GUI thread's part of `cpu`
  double equipment = 0;
  uint64_t wakeups = 0;
  std::string groups;
};

Spent Between(const benchthreads::Snapshot& before, const benchthreads::Snapshot& after, double seconds) {
  Spent spent;
  for (const auto& [name, used] : benchthreads::ByName(before, after)) {
    if (name == kEquipment) {
      spent.equipment += used.cpuSeconds;
    } else {
      spent.cpu += used.cpuSeconds;
      spent.wakeups += used.wakeups;
    }
    if (name == kGui)
      spent.gui += used.cpuSeconds;
    char line[160];
    std::snprintf(line, sizeof(line), "  %-16s %6.3f%% of a core, %6.1f wake-ups/s\n", name.c_str(),
                  100 * used.cpuSeconds / seconds, double(used.wakeups) / seconds);
    spent.groups += line;
  }
  return spent;
}

// This process's children but `except` (the web pages' own processes).
std::vector<int> ChildProcesses(int except) {
  std::vector<int> children;
  DIR* dir = opendir("/proc");
  if (!dir)
    return children;
  while (const dirent* entry = readdir(dir)) {
    const int pid = std::atoi(entry->d_name);
    if (pid <= 0 || pid == except)
      continue;
    // "pid (name) state ppid ...": the name may hold anything but the last ')'.
    std::string stat;
    std::getline(std::ifstream(std::string("/proc/") + entry->d_name + "/stat"), stat);
    const size_t close = stat.rfind(')');
    int ppid = 0;
    char state = 0;
    if (close != std::string::npos && std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 &&
        ppid == getpid())
      children.push_back(pid);
  }
  closedir(dir);
  return children;
}

// The threads of the processes `pids` as one snapshot (thread ids are the system's).
benchthreads::Snapshot TakeAll(const std::vector<int>& pids) {
  benchthreads::Snapshot all;
  for (const int pid : pids) {
    benchthreads::Snapshot one = benchthreads::Take(pid);
    all.names.merge(one.names);
    all.usage.merge(one.usage);
  }
  return all;
}

std::map<int64_t, std::vector<double>>& CpuResults() {
  static std::map<int64_t, std::vector<double>> results;
  return results;
}

void BM_DeskCallCpu(benchmark::State& state) {
  const auto desktop = Desktop(state.range(0));
  if (desktop != e_services && !benchgui::WxReady()) {
    state.SkipWithError("no X display (run under xvfb-run -a)");
    return;
  }
  DeskAtProgram desk;
  std::string why;
  if (!desk.Open(true, why)) {
    desk.Close();
    state.SkipWithError(why.c_str());
    return;
  }
  std::unique_ptr<DeskWindow> bar;
  std::function<bool(const std::function<bool()>&)> serve = [](const std::function<bool()>& cond) {
    return testsupport::PumpUntil(cond, kWaitLimit);
  };
  if (desktop != e_services) {
    bar = std::make_unique<DeskWindow>(desk.Backend());
    serve = [](const std::function<bool()>& cond) { return uitest::PumpUntil(cond, kWaitMs); };
    if (!bar->Open(desktop == e_mainPage))
      why = "the windows did not come up";
  } else {
    desk.GoIdle();
  }

  Spent agent, centre, web;
  double seconds = 0;
  for (auto _ : state) {
    if (!why.empty())
      break;
    const auto phone = OfferedCall(serve);
    if (!phone) {
      why = "no call was offered";
      break;
    }
    const auto connected = [&] { return phone->GetState() == phone::e_phoneConnected; };
    const bool answered = bar ? bar->PressUntil(ui::kCaptionAnswer, connected) : AnswerHeadless(phone);
    if (!answered) {
      why = "the call was not answered";
      break;
    }
    serve([until = Clock::now() + std::chrono::milliseconds(kSettleMs)] { return Clock::now() >= until; });

    const benchthreads::Snapshot before = benchthreads::Take();
    const benchthreads::Snapshot centreBefore = benchthreads::Take(desk.CentrePid());
    const std::vector<int> webProcesses = ChildProcesses(desk.CentrePid());
    const benchthreads::Snapshot webBefore = TakeAll(webProcesses);
    const auto start = Clock::now();
    if (bar)
      RunWxLoop(kCallMs);
    else
      ServeUntil(start + std::chrono::milliseconds(kCallMs));
    const double stretch = std::chrono::duration<double>(Clock::now() - start).count();
    const Spent here = Between(before, benchthreads::Take(), stretch);
    const Spent there = Between(centreBefore, benchthreads::Take(desk.CentrePid()), stretch);
    const Spent pages = Between(webBefore, TakeAll(webProcesses), stretch);
    if (phone->GetState() != phone::e_phoneConnected) {
      why = "the call ended early";
      break;
    }
    agent.cpu += here.cpu;
    agent.gui += here.gui;
    agent.equipment += here.equipment;
    agent.wakeups += here.wakeups;
    agent.groups = here.groups;
    centre.cpu += there.cpu;
    centre.groups = there.groups;
    web.cpu += pages.cpu;
    web.groups = pages.groups;
    seconds += stretch;

    const auto ended = [&] { return phone->GetState() == phone::e_phoneIdle; };
    const bool hungUp = bar ? bar->PressUntil(ui::kCaptionHangUp, ended)
                            : Control(phone).HangUp(e_r_ok, e_actor_self) == 1 && serve(ended);
    if (!hungUp) {
      why = "the call did not end";
      break;
    }
  }
  bar.reset();
  desk.Close();
  if (!why.empty() || seconds <= 0) {
    state.SkipWithError(why.empty() ? "nothing measured" : why.c_str());
    return;
  }
  const double pct = 100 * agent.cpu / seconds;
  state.counters["cpu_pct"] = pct;
  state.counters["gui_pct"] = 100 * agent.gui / seconds;
  state.counters["wakeups_per_s"] = double(agent.wakeups) / seconds;
  state.counters["equipment_pct"] = 100 * agent.equipment / seconds;
  state.counters["centre_pct"] = 100 * centre.cpu / seconds;
  if (desktop == e_mainPage)
    state.counters["web_pct"] = 100 * web.cpu / seconds;
  CpuResults()[desktop].push_back(pct);
  std::printf("%s, %.1f s of call; the desktop's thread groups (last call):\n%s"
              "the call centre program's (far party, servers; last call):\n%s",
              kDesktopNames[desktop], seconds, agent.groups.c_str(), centre.groups.c_str());
  if (desktop == e_mainPage)
    std::printf("the web pages' processes (last call):\n%s", web.groups.c_str());
}

void BM_DeskCallDelay(benchmark::State& state) {
  Desk desk;
  std::string why;
  if (!desk.Open(false, why)) {
    desk.Close();
    state.SkipWithError(why.c_str());
    return;
  }
  const auto serve = [](const std::function<bool()>& cond) { return testsupport::PumpUntil(cond, kWaitLimit); };
  desk.Backend().SetGenerator(desk.Centre().GetOptions().farMic, benchclicks::Generator(kClicks));
  std::shared_ptr<phone::IPhone> phone;
  if (!desk.Centre().OfferNow() || !(phone = OfferedCall(serve)) || !AnswerHeadless(phone))
    why = "the call did not come up";
  benchclicks::ClickFinder finder(kSpeakerRate, kClicks.periodMs, kClickThreshold, kQuietBeforeClickMs);
  std::vector<double> delays;
  for (auto _ : state) {
    if (!why.empty())
      break;
    serve([until = Clock::now() + std::chrono::milliseconds(kSettleMs)] { return Clock::now() >= until; });
    uint64_t endFrame = 0;
    desk.Backend().TakeRecorded(kAgentSpeaker, endFrame); // what came before the clicks
    for (uint32_t ms = 0; ms < kDelayMs; ms += kDelayPollMs) {
      ServeUntil(Clock::now() + std::chrono::milliseconds(kDelayPollMs));
      const std::vector<uint8_t> pcm = desk.Backend().TakeRecorded(kAgentSpeaker, endFrame);
      finder.Scan(pcm, endFrame, delays);
    }
  }
  if (phone)
    Control(phone).HangUp(e_r_ok, e_actor_self);
  desk.Close();
  if (!why.empty() || delays.empty()) {
    state.SkipWithError(why.empty() ? "no click was heard" : why.c_str());
    return;
  }
  std::sort(delays.begin(), delays.end());
  const double median = delays[delays.size() / 2];
  state.counters["delay_ms"] = median;
  state.counters["delay_min_ms"] = delays.front();
  state.counters["delay_max_ms"] = delays.back();
  state.counters["clicks"] = double(delays.size());
  state.counters["jitter_min_ms"] = YPPChannel::kMinDelayMs;
  state.counters["jitter_max_ms"] = YPPChannel::kMaxDelayMs;
  state.counters["over_jitter_min"] = median / YPPChannel::kMinDelayMs;
  state.counters["over_jitter_max"] = median / YPPChannel::kMaxDelayMs;
}

// Medians and ranges of the runs, and the windows' cost against the services'.
void PrintCpuRatios() {
  auto& results = CpuResults();
  if (results[e_services].empty())
    return;
  auto summary = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return std::array<double, 3>{v[v.size() / 2], v.front(), v.back()};
  };
  const auto services = summary(results[e_services]);
  std::printf("desktop CPU per second of call, %% of a core (median, range): %s %.2f (%.2f-%.2f)\n",
              kDesktopNames[e_services], services[0], services[1], services[2]);
  for (const Desktop desktop : {e_callBar, e_mainPage}) {
    if (results[desktop].empty())
      continue;
    const auto window = summary(results[desktop]);
    std::printf("  %s %.2f (%.2f-%.2f), %.2f times the services alone\n", kDesktopNames[desktop], window[0],
                window[1], window[2], window[0] / services[0]);
  }
}

} // namespace

BENCHMARK(BM_DeskCallCpu)->Arg(e_services)->Arg(e_callBar)->Arg(e_mainPage)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_DeskCallDelay)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
  // The fixture reports through gtest's failure records, without a runner.
  ::testing::InitGoogleTest(&argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  NameThisThread(kGui);
  // Both cases with the toolkit's idle threads, when there is a display.
  benchgui::WxReady();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintCpuRatios();
  return 0;
}
