// Whole calls against the programs as scripts/run starts them: the local
// call centre and the desktop, on this test's X display, driven as a person
// drives them: the demo account typed into the login dialog, the offered call
// answered by a click on the call bar, both sides heard, keypad digits, hold
// and resume, a transfer, a call dialled out and hung up, and the frame
// closed; a call on a machine where no sound device opens; and the page
// drawn again where a closed window covered it. What the far
// end sees and hears comes from the call centre's event lines, what the
// desktop shows from its trace file, what it plays from its sound device's
// file. Windows are found through the X server by title and size; controls by
// where their templates put them.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <wx/uiaction.h>

#include "common/dialog_units.h"
#include "login/login_texts.h"
#include "msgwin/testing/wx_test_loop.h"
#include "pages/call_bar_logic.h"
#include "peer_callcentre/call_centre.h"
#include "peer_callcentre/tone_level.h"
#include "program_spawn.h"
#include "shell/frame_texts.h"
#include "shell/view_main.h"
#include "uitest/foreign_windows.h"
#include "uitest/ui_wait.h"
#include "uitest/window_shot.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kEventPrefix = "seatdesk-callcentre: event ";
constexpr const char* kHearsPrefix = "hears 1000 Hz at ";
constexpr const char* kCaller = "13800138000";
constexpr const char* kDialled = "13900139000";
// Both programs start, log in and end within this on a loaded machine.
constexpr int kProgramMs = 60000;

// Where the templates put the controls (dialog units, from the client area's
// top left). The call bar sits at the top left of the main frame.
const wxRect kLoginAccount(57, 73, 91, 13);
const wxRect kLoginAgent(57, 89, 91, 14);
const wxRect kLoginPassword(57, 106, 91, 14);
const wxRect kLoginBusyBox(57, 127, 50, 10);
// The login dialog's template is 160 units high; the dialog keeps a margin
// below its buttons.
const wxSize kLoginUnits(211, 164);
const wxRect kBarCall(2, 2, 50, 29);
const wxRect kBarHold(61, 2, 35, 14);
const wxRect kBarTransfer(102, 2, 35, 14);
const wxRect kBarKeypad(144, 2, 35, 14);
const wxRect kBarBusy(186, 2, 45, 14);
const wxRect kTransferOk(60, 57, 40, 14);
const wxRect kTransferCancel(110, 57, 40, 14);
const wxRect kDialOutNumber(61, 25, 84, 12);
const wxRect kDialOutOk(45, 57, 40, 14);
constexpr int kBarUnitsHigh = 33;
constexpr int kKeypadSide = 147;
// The keypad's own pixel layout: rows of three keys, 1 2 3 / 4 5 6 / 7 8 9 / * 0 #.
const wxPoint kFirstKey(11, 27);
const wxSize kKeySize(36, 23);
const wxSize kKeyPitch(44, 30);
const std::string kKeypadKeys = "123456789*0#";
// The checkbox's box is at the left of its control.
constexpr int kBoxInsetPx = 7;
// The keypad's close button, pixels from its top right corner.
const wxPoint kKeypadCloseFromTopRight(-12, 9);
// The exit confirmation's 否, the left of its two buttons.
const wxPoint kExitNo(55, 101);
// Where a page draws, in the frame's client area: below the call bar, the
// navigation bar (32 pixels) and the tab strip (23), above the status bar.
const wxRect kPageArea(0, 105, 826, 427);

constexpr const char* kTransferDialog = "转接选择";
constexpr const char* kDialOutDialog = "外呼号码输入";

wxPoint CentreOf(const wxRect& rect) { return wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2); }

// A template control's centre on the screen, in a window at `origin`.
wxPoint At(const wxPoint& origin, const wxRect& units) { return origin + CentreOf(dlgunits::ToPixels(units)); }

// No sound device at all: every PCM refuses to open.
constexpr const char* kNoSoundAsoundrc = "pcm.!default { type hw card 99 }\nctl.!default { type hw card 99 }\n";

// Sound devices in real time without a card: the microphone hears a 1 kHz
// tone, the speaker writes to a file (48 kHz mono, the voice thread's device
// format; the call tones' other rates are refused, so only the call plays).
constexpr uint32_t kDeviceRate = 48000;
constexpr double kAgentTone = 1000;
constexpr double kAgentToneLevel = 0.25;
std::string PacedAsoundrc(const fs::path& speaker) {
  std::ostringstream text;
  text << "pcm_type.paced { lib \"" << PACED_PCM_PLUGIN << "\" }\n"
       << "pcm.!default { type paced rate " << kDeviceRate << " tone " << kAgentTone << " level " << kAgentToneLevel
       << " file \"" << speaker.string() << "\" }\n"
       << "ctl.!default { type hw card 99 }\n";
  return text.str();
}

// How loud a note of the far party's melody or the agent's tone is when
// heard (the codec keeps well above this; silence and hold stay far below).
constexpr double kHeardLevel = 0.025;
constexpr double kQuietLevel = kHeardLevel / 4;
constexpr double kFullScale = 32767;
// Past the call's first tones and the far party's first audio.
constexpr int kSettledMs = 3000;
constexpr uint32_t kListenMs = 2000;
constexpr size_t kHeldLevels = 3;
// Long enough for both programs to paint what changed, for the pictures.
constexpr int kShotSettleMs = 1000;

class ProgramCallTest : public ::testing::Test {
protected:
  void SetUp() override {
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // A loop of runs (tests/peer/callcentre/tests/call_loop.sh) keeps each
    // run's trace, call centre log and settings in a folder it names.
    if (const char* keep = std::getenv("SEATDESK_CALL_KEEP_DIR"); keep && *keep)
      home = fs::path(keep) / test;
    else
      home = fs::temp_directory_path() / ("program_call_wx_test." + test + "." + std::to_string(getpid()));
    fs::create_directories(home);
    std::ofstream(home / "lsan.supp") << msgwin::wxtest::GuiLeakSuppressions();
    // WebKit's script engine, built without type information, releases its
    // shared pointers through the desktop's own instrumented copy of that
    // code, whose type check cannot see such types.
    std::ofstream(home / "ubsan.supp") << "vptr:_Sp_counted_base\n";
  }
  void TearDown() override {
    // A run cut short: nothing of it outlives the test. The script waits
    // for the desktop before it stops the call centre.
    if (run > 0 && progtest::WaitExit(run, std::chrono::milliseconds(0)) == -1) {
      if (const pid_t desktop = DesktopPid(); desktop > 0)
        kill(desktop, SIGKILL);
      progtest::WaitExit(run);
    }
    // A failed run's logs, trace and settings stay for a person to read.
    if (HasFailure() || std::getenv("SEATDESK_CALL_KEEP_DIR"))
      std::cerr << "kept for a look: " << home << "\n";
    else
      fs::remove_all(home);
  }

  // scripts/run with the programs of this build, the demo folder and trace
  // file of this test, and `asoundrc` as the whole ALSA configuration.
  void StartRun(const std::string& asoundrc) {
    std::ofstream(home / "asoundrc") << asoundrc;
    const std::vector<std::string> env{
        "SEATDESK_RUN_NO_BUILD=1", std::string("SEATDESK_BUILD_DIR=") + SEATDESK_BUILD_DIR,
        "SEATDESK_DEMO_DIR=" + (home / "demo").string(), "ALSA_CONFIG_PATH=" + (home / "asoundrc").string(),
        "LSAN_OPTIONS=suppressions=" + (home / "lsan.supp").string(),
        "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=" + (home / "ubsan.supp").string()};
    run = progtest::Spawn("/bin/bash",
                          {std::string(SEATDESK_SOURCE_DIR) + "/scripts/run", "-o", Trace().string(), "-l", "4"}, env,
                          (home / "run.out").string(), (home / "run.err").string());
    ASSERT_GT(run, 0);
  }

  fs::path Trace() const { return home / "trace.txt"; }
  std::string RunOut() const { return progtest::ReadText(home / "run.out"); }

  pid_t CentrePid() const {
    std::smatch found;
    const std::string out = RunOut();
    static const std::regex pid(R"(call centre running \(pid ([0-9]+)\))");
    return std::regex_search(out, found, pid) ? pid_t(std::stoi(found[1])) : -1;
  }
  // The desktop is scripts/run's only child beside the call centre.
  pid_t DesktopPid() const {
    const std::string children =
        progtest::ReadText("/proc/" + std::to_string(run) + "/task/" + std::to_string(run) + "/children");
    const pid_t centre = CentrePid();
    std::istringstream list(children);
    pid_t pid = -1;
    while (list >> pid)
      if (pid != centre)
        return pid;
    return -1;
  }

  // What the call centre has told, in order; a line still being written is
  // left for the next look.
  std::vector<std::string> Events() const {
    std::vector<std::string> events;
    std::string text = progtest::ReadText(home / "demo" / "callcentre.log");
    text.erase(text.find_last_of('\n') + 1);
    std::istringstream log(text);
    const std::string prefix = kEventPrefix;
    for (std::string line; std::getline(log, line);)
      if (line.rfind(prefix, 0) == 0)
        events.push_back(line.substr(prefix.size()));
    return events;
  }
  // Waits for an event told since the cursor that `wanted` takes; the whole
  // event, or "" when none came.
  std::string SawOne(const std::function<bool(const std::string&)>& wanted, int limitMs = testsupport::kWaitMs) {
    std::string seen;
    uitest::PumpUntil(
        [&] {
          const auto events = Events();
          for (size_t i = cursor; i < events.size(); ++i)
            if (wanted(events[i])) {
              seen = events[i];
              return true;
            }
          return false;
        },
        limitMs);
    return seen;
  }
  // SawOne of an event that starts with `start`.
  std::string Saw(const std::string& start, int limitMs = testsupport::kWaitMs) {
    return SawOne([&start](const std::string& event) { return event.rfind(start, 0) == 0; }, limitMs);
  }
  // How loud the far party heard the agent's tone, as it told since the
  // cursor, once `count` levels were told (fewer when they did not come).
  std::vector<double> FarPartyHeard(size_t count) {
    const std::string prefix = kHearsPrefix;
    std::vector<double> levels;
    uitest::PumpUntil([&] {
      levels.clear();
      const auto events = Events();
      for (size_t i = cursor; i < events.size() && levels.size() < count; ++i)
        if (events[i].rfind(prefix, 0) == 0)
          levels.push_back(std::stod(events[i].substr(prefix.size())));
      return levels.size() == count;
    });
    return levels;
  }
  // Whether the far party, since the cursor, told that it hears the agent's
  // tone loud.
  bool FarPartyHearsTheAgent() {
    const std::string prefix = kHearsPrefix;
    return !SawOne([&](const std::string& event) {
              return event.rfind(prefix, 0) == 0 && std::stod(event.substr(prefix.size())) > kHeardLevel;
            }).empty();
  }
  // Saw, and the cursor moves past it: what comes later is looked for after.
  std::string Next(const std::string& start, int limitMs = testsupport::kWaitMs) {
    const std::string seen = Saw(start, limitMs);
    const auto events = Events();
    for (size_t i = cursor; !seen.empty() && i < events.size(); ++i)
      if (events[i] == seen) {
        cursor = i + 1;
        break;
      }
    return seen;
  }
  // The DTMF keys told since the cursor, in order.
  std::string KeysSinceCursor() const {
    std::string keys;
    const auto events = Events();
    for (size_t i = cursor; i < events.size(); ++i)
      if (events[i].rfind("dtmf ", 0) == 0)
        keys += events[i].substr(5);
    return keys;
  }

  size_t TraceCount(const std::string& text) const {
    const std::string trace = progtest::ReadText(Trace());
    size_t count = 0;
    for (size_t at = trace.find(text); at != std::string::npos; at = trace.find(text, at + text.size()))
      ++count;
    return count;
  }
  // Waits until the desktop's trace holds `text` `count` times.
  bool Traced(const std::string& text, size_t count = 1) {
    return uitest::PumpUntil([&] { return TraceCount(text) >= count; });
  }
  std::string BarShows(int state, const char* caption) const {
    return "CPageToolBar shows state " + std::to_string(state) + ": " + caption;
  }

  std::optional<uitest::ForeignWindow> WaitShown(const std::string& title, const wxSize& size = wxDefaultSize,
                                                 int limitMs = testsupport::kWaitMs) {
    std::optional<uitest::ForeignWindow> found;
    uitest::PumpUntil([&] { return (found = uitest::FindShown(title, size)).has_value(); }, limitMs);
    return found;
  }

  // For failure messages: what the screen shows.
  static std::string Windows() {
    std::ostringstream text;
    for (const auto& window : uitest::ShownTopLevels())
      text << "'" << window.title << "' " << window.rect.x << "," << window.rect.y << " " << window.rect.width << "x"
           << window.rect.height << "\n";
    return text.str();
  }

  void Click(const wxPoint& where) {
    sim.MouseMove(where);
    uitest::Pump(50);
    sim.MouseClick();
    uitest::Pump(50);
  }
  // Keys go to the window under the pointer: no window manager hands out
  // the focus.
  void Type(const wxPoint& over, const std::string& text) {
    sim.MouseMove(over);
    uitest::Pump(50);
    sim.Text(text.c_str());
    uitest::Pump(50);
  }
  wxPoint OnBar(const wxRect& units) const { return At(frame.rect.GetTopLeft(), units); }

  // The demo account that scripts/run prints, typed into the login dialog;
  // the busy box of a first login cleared, so the agent goes idle once the
  // home page is up. Online with the main frame shown.
  void LogIn() {
    // The matches point into the text: it stays.
    std::string out;
    std::smatch account;
    static const std::regex demo(R"(account (\S+), agent number (\S+), password (\S+);)");
    ASSERT_TRUE(uitest::PumpUntil([&] { return std::regex_search(out = RunOut(), account, demo); }, kProgramMs))
        << out << progtest::ReadText(home / "run.err");
    const std::string accountName = account[1], agentNumber = account[2], password = account[3];

    const auto login = WaitShown(qel::login::kTextTitle, dlgunits::ToPixels(kLoginUnits), kProgramMs);
    ASSERT_TRUE(login) << Windows() << progtest::ReadText(home / "run.err");
    const wxPoint loginAt = login->rect.GetTopLeft();
    for (const auto& [field, text] : {std::pair{kLoginAccount, accountName}, std::pair{kLoginAgent, agentNumber},
                                      std::pair{kLoginPassword, password}}) {
      Click(At(loginAt, field));
      Type(At(loginAt, field), text);
    }
    const wxRect box = dlgunits::ToPixels(kLoginBusyBox);
    Click(loginAt + wxPoint(box.x + kBoxInsetPx, box.y + box.height / 2));
    sim.Char(WXK_RETURN);

    // Online busy, as every login starts; idle once the home page is up.
    ASSERT_EQ(Next("online"), "online") << progtest::ReadText(Trace());
    EXPECT_EQ(Next("presence"), "presence 2");
    const auto main = WaitShown(qel::login::kTextTitle, wxSize(CViewMain::kWidth, CViewMain::kHeight));
    ASSERT_TRUE(main) << Windows();
    frame = *main;
    // The home page carries the login's query and the token's extra text.
    const std::string homeRequest = Saw("request /crm/home");
    const std::regex homePage("request /crm/home\\?token=[^&]+&name=" + accountName + "&ext=" + agentNumber +
                              "&sign=[0-9a-fA-F]+&from=crm");
    EXPECT_TRUE(std::regex_match(homeRequest, homePage)) << homeRequest;
    std::string presence;
    while ((presence = Next("presence")) == "presence 2") {
    }
    ASSERT_EQ(presence, "presence 1");
  }

  // The call offered 3 s after the agent went idle: the bar says "接听", the
  // agent is on the phone, the calling page is fetched with the call's id,
  // the caller and type 1. Answered by a click, connected. `shots` names the
  // pictures of both states, none when empty.
  void AnswerOfferedCall(const std::string& shots) {
    ASSERT_EQ(Next("offered"), std::string("offered ") + kCaller);
    ASSERT_EQ(Saw("alerting"), "alerting");
    ASSERT_TRUE(Traced(BarShows(3, ui::kCaptionAnswer)));
    EXPECT_EQ(Saw("presence"), "presence 4");
    const std::string calling = Saw("request /crm/calling");
    static const std::regex callingPage(R"(request /crm/calling\?callId=[0-9a-f]{32}&number=13800138000&type=1)");
    EXPECT_TRUE(std::regex_match(calling, callingPage)) << calling;
    if (!shots.empty()) {
      uitest::Pump(kShotSettleMs);
      EXPECT_NE(uitest::SaveImage(uitest::ScreenImage(frame.rect), shots + "_offered"), "");
    }
    Click(OnBar(kBarCall));
    ASSERT_EQ(Next("connected"), "connected") << progtest::ReadText(Trace());
    ASSERT_TRUE(Traced(BarShows(4, ui::kCaptionHangUp)));
    if (!shots.empty()) {
      uitest::Pump(kShotSettleMs);
      EXPECT_NE(uitest::SaveImage(uitest::ScreenImage(frame.rect), shots + "_connected"), "");
    }
  }

  // The newest `ms` of what the desktop's speaker played.
  std::vector<int16_t> SpeakerPlayed(uint32_t ms) const {
    const std::string played = progtest::ReadText(home / "speaker.raw");
    const size_t count = std::min(played.size() / 2, size_t(kDeviceRate) * ms / 1000);
    std::vector<int16_t> samples(count);
    std::memcpy(samples.data(), played.data() + played.size() / 2 * 2 - count * 2, count * 2);
    return samples;
  }

  // Closed while online: confirmed, logged out, and the call centre stops
  // with the desktop, scripts/run ending clean.
  void CloseAndEnd() {
    ASSERT_TRUE(uitest::RequestClose(frame));
    const auto confirm = WaitShown(qel::shell::kTextNoticeCaption);
    ASSERT_TRUE(confirm) << Windows();
    sim.MouseMove(confirm->rect.GetTopLeft() + wxPoint(5, 5));
    // A loaded machine may map the box before it takes keys: Return again
    // while it is still there.
    for (int tries = 0; tries < 5; ++tries) {
      uitest::Pump(100);
      sim.Char(WXK_RETURN);
      if (uitest::PumpUntil([] { return !uitest::FindShown(qel::shell::kTextNoticeCaption); }, 2000))
        break;
    }
    EXPECT_EQ(Next("logout"), "logout");
    const pid_t centre = CentrePid();
    EXPECT_EQ(progtest::WaitExit(run, std::chrono::milliseconds(kProgramMs)), 0)
        << progtest::ReadText(home / "run.err");
    run = -1;
    EXPECT_NE(progtest::ReadText(home / "demo" / "callcentre.log").find("seatdesk-callcentre: stopped"),
              std::string::npos);
    EXPECT_NE(kill(centre, 0), 0);
  }

  // What the page shows on the screen once it has kept still for a moment.
  wxImage SettledPage() {
    const wxRect area(frame.rect.GetTopLeft() + kPageArea.GetTopLeft(), kPageArea.GetSize());
    wxImage last;
    uitest::PumpUntil([&] {
      uitest::Pump(200);
      const wxImage now = uitest::ScreenImage(area);
      const bool same = uitest::DifferentPixels(now, last) == 0;
      last = now;
      return same;
    });
    return last;
  }
  // `open` shows a window over the page and `close` closes it; afterwards
  // the page shows again what it showed before. Pictures named by `name`.
  void ExpectPageRedrawn(const std::string& name, const std::function<void()>& open,
                         const std::function<void()>& close) {
    SCOPED_TRACE(name);
    const wxRect area(frame.rect.GetTopLeft() + kPageArea.GetTopLeft(), kPageArea.GetSize());
    const wxImage before = SettledPage();
    EXPECT_NE(uitest::SaveImage(before, name + "_before"), "");
    open();
    if (HasFatalFailure())
      return;
    EXPECT_TRUE(uitest::PumpUntil([&] { return uitest::DifferentPixels(uitest::ScreenImage(area), before) > 0; }))
        << "nothing was shown over the page";
    EXPECT_NE(uitest::SaveImage(uitest::ScreenImage(area), name + "_over"), "");
    close();
    if (HasFatalFailure())
      return;
    // The usual wait, not a short one: on a loaded machine the desktop and
    // the X server may take seconds to paint; a page never painted again
    // still fails.
    const bool redrawn =
        uitest::PumpUntil([&] { return uitest::DifferentPixels(uitest::ScreenImage(area), before) == 0; });
    const wxImage after = uitest::ScreenImage(area);
    EXPECT_NE(uitest::SaveImage(after, name + "_after"), "");
    EXPECT_TRUE(redrawn) << uitest::DifferentPixels(after, before) << " pixels differ, in " << Bounds(after, before);
  }
  // The bounds of the pixels that differ, for failure messages.
  static std::string Bounds(const wxImage& a, const wxImage& b) {
    if (!a.IsOk() || !b.IsOk() || a.GetSize() != b.GetSize())
      return "pictures of different sizes";
    wxRect bounds;
    for (int y = 0; y < a.GetHeight(); ++y)
      for (int x = 0; x < a.GetWidth(); ++x)
        if (a.GetRed(x, y) != b.GetRed(x, y) || a.GetGreen(x, y) != b.GetGreen(x, y) ||
            a.GetBlue(x, y) != b.GetBlue(x, y))
          bounds = bounds.IsEmpty() ? wxRect(x, y, 1, 1) : bounds.Union(wxRect(x, y, 1, 1));
    std::ostringstream text;
    text << bounds.width << "x" << bounds.height << " at " << bounds.x << "," << bounds.y;
    return text.str();
  }

  fs::path home;
  pid_t run = -1;
  size_t cursor = 0;
  uitest::ForeignWindow frame;
  wxUIActionSimulator sim;
};

} // namespace

TEST_F(ProgramCallTest, AWholeCallThroughTheDesktopAsScriptsRunStartsIt) {
  StartRun(PacedAsoundrc(home / "speaker.raw"));
  ASSERT_FALSE(HasFatalFailure());
  LogIn();
  ASSERT_FALSE(HasFatalFailure());
  AnswerOfferedCall("program_call");
  ASSERT_FALSE(HasFatalFailure());

  // Both sides hear: the far party the agent's tone, the agent's speaker
  // the far party's melody, a note in each note's length of it.
  EXPECT_TRUE(FarPartyHearsTheAgent());
  uitest::Pump(kSettledMs);
  const std::vector<int16_t> played = SpeakerPlayed(kListenMs);
  const size_t note = kDeviceRate * peer::CallCentre::kNoteMs / 1000;
  int notesHeard = 0;
  for (size_t at = 0; at + note <= played.size(); at += note) {
    double loudest = 0;
    for (double f : peer::CallCentre::Melody())
      loudest = std::max(loudest, peer::ToneAmplitude(played.data() + at, note, f, kDeviceRate) / kFullScale);
    notesHeard += loudest > kHeardLevel;
  }
  // A stall of a loaded machine may cost a note its window, never most.
  EXPECT_EQ(played.size(), size_t(kDeviceRate) * kListenMs / 1000);
  EXPECT_GE(notesHeard, int(kListenMs / peer::CallCentre::kNoteMs) * 3 / 4);

  // The keypad's keys, clicked, go down the line in order.
  Click(OnBar(kBarKeypad));
  // Untitled, at the bar's bottom left corner, and (once the X server has
  // carried out the resize that follows the showing) 147 pixels square.
  const wxPoint barBottomLeft = frame.rect.GetTopLeft() + wxPoint(0, dlgunits::ToPixelsY(kBarUnitsHigh));
  std::optional<uitest::ForeignWindow> keypad;
  const bool square = uitest::PumpUntil([&] {
    for (const auto& window : uitest::ShownTopLevels())
      if (window.title.empty() && window.rect.GetTopLeft() == barBottomLeft)
        keypad = window;
    return keypad && keypad->rect.GetSize() == wxSize(kKeypadSide, kKeypadSide);
  });
  ASSERT_TRUE(keypad) << Windows();
  EXPECT_TRUE(square) << keypad->rect.width << "x" << keypad->rect.height;
  const std::string keys = "90*#7";
  for (char key : keys) {
    const int index = int(kKeypadKeys.find(key));
    const wxPoint topLeft(kFirstKey.x + index % 3 * kKeyPitch.x, kFirstKey.y + index / 3 * kKeyPitch.y);
    Click(keypad->rect.GetTopLeft() + topLeft + wxPoint(kKeySize.x / 2, kKeySize.y / 2));
  }
  EXPECT_TRUE(uitest::PumpUntil([&] { return KeysSinceCursor() == keys; })) << KeysSinceCursor();

  // Hold: away for the far end, which no longer hears the agent; the main
  // button resumes.
  Click(OnBar(kBarHold));
  EXPECT_EQ(Next("presence 3"), "presence 3");
  ASSERT_TRUE(Traced(BarShows(3, ui::kCaptionAnswer), 2));
  // The first level told may still hold sound from before the hold; each
  // later one is a second on.
  const std::vector<double> held = FarPartyHeard(kHeldLevels);
  ASSERT_EQ(held.size(), kHeldLevels);
  for (size_t i = 1; i < held.size(); ++i)
    EXPECT_LT(held[i], kQuietLevel) << i;
  Click(OnBar(kBarCall));
  EXPECT_EQ(Next("presence 4"), "presence 4");
  ASSERT_TRUE(Traced(BarShows(4, ui::kCaptionHangUp), 2));
  EXPECT_TRUE(FarPartyHearsTheAgent());

  // Busy from here on, so that no new call is offered after this one.
  Click(OnBar(kBarBusy));
  EXPECT_EQ(Next("presence 2"), "presence 2");

  // Transferred to the list's last entry, agent 8003 of the second group:
  // the far end hangs up.
  Click(OnBar(kBarTransfer));
  const auto transfer = WaitShown(kTransferDialog);
  ASSERT_TRUE(transfer) << Windows();
  sim.MouseMove(transfer->rect.GetTopLeft() + wxPoint(10, 10));
  uitest::Pump(100);
  sim.Char(WXK_END);
  uitest::Pump(100);
  Click(At(transfer->rect.GetTopLeft(), kTransferOk));
  EXPECT_EQ(Next("transfer"), "transfer 12_23");
  ASSERT_EQ(Next("ended"), "ended");
  EXPECT_TRUE(Traced("CPageToolBar call ended with 1: 电话已经被转接")) << progtest::ReadText(Trace());

  // Dialled out: the far party takes the call, the number and "#" arrive,
  // the calling page opens with type 2; hung up locally.
  ASSERT_TRUE(Traced(BarShows(0, ui::kCaptionDialOut)));
  Click(OnBar(kBarCall));
  const auto dialOut = WaitShown(kDialOutDialog);
  ASSERT_TRUE(dialOut) << Windows();
  Click(At(dialOut->rect.GetTopLeft(), kDialOutNumber));
  Type(At(dialOut->rect.GetTopLeft(), kDialOutNumber), kDialled);
  Click(At(dialOut->rect.GetTopLeft(), kDialOutOk));
  ASSERT_EQ(Next("taken"), "taken");
  ASSERT_EQ(Saw("connected"), "connected");
  EXPECT_EQ(KeysSinceCursor(), std::string(kDialled) + "#");
  const std::string dialledPage = Saw("request /crm/calling");
  static const std::regex outgoingPage(R"(request /crm/calling\?callId=[0-9a-f]{32}&number=13900139000&type=2)");
  EXPECT_TRUE(std::regex_match(dialledPage, outgoingPage)) << dialledPage;
  ASSERT_TRUE(Traced(BarShows(4, ui::kCaptionHangUp), 3));
  Click(OnBar(kBarCall));
  ASSERT_EQ(Next("ended"), "ended");
  EXPECT_TRUE(Traced("CPageToolBar call ended with 1: 本地挂断"));

  CloseAndEnd();
}

TEST_F(ProgramCallTest, WithoutAnySoundDeviceACallStillGoesThrough) {
  StartRun(kNoSoundAsoundrc);
  ASSERT_FALSE(HasFatalFailure());
  LogIn();
  ASSERT_FALSE(HasFatalFailure());
  AnswerOfferedCall("");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_GT(TraceCount("cannot open devices"), 0u);
  // Busy, so that no new call comes; then hung up at the bar.
  Click(OnBar(kBarBusy));
  EXPECT_EQ(Next("presence 2"), "presence 2");
  Click(OnBar(kBarCall));
  ASSERT_EQ(Next("ended"), "ended");
  EXPECT_TRUE(Traced("CPageToolBar call ended with 1: 本地挂断"));
  CloseAndEnd();
}

// What a person sees after a box or window over the page closes: the page as
// it was, drawn where the box was. The transfer dialog and the keypad over
// the calling page, the exit confirmation answered 否.
TEST_F(ProgramCallTest, ThePageIsDrawnAgainWhereAClosedWindowCoveredIt) {
  StartRun(kNoSoundAsoundrc);
  ASSERT_FALSE(HasFatalFailure());
  LogIn();
  ASSERT_FALSE(HasFatalFailure());
  AnswerOfferedCall("");
  ASSERT_FALSE(HasFatalFailure());
  // Busy, so that no new call comes.
  Click(OnBar(kBarBusy));
  EXPECT_EQ(Next("presence 2"), "presence 2");

  std::optional<uitest::ForeignWindow> transfer;
  ExpectPageRedrawn(
      "redrawn_transfer",
      [&] {
        Click(OnBar(kBarTransfer));
        transfer = WaitShown(kTransferDialog);
        ASSERT_TRUE(transfer) << Windows();
      },
      [&] {
        Click(At(transfer->rect.GetTopLeft(), kTransferCancel));
        ASSERT_TRUE(uitest::PumpUntil([] { return !uitest::FindShown(kTransferDialog); })) << Windows();
      });

  const wxPoint barBottomLeft = frame.rect.GetTopLeft() + wxPoint(0, dlgunits::ToPixelsY(kBarUnitsHigh));
  std::optional<uitest::ForeignWindow> keypad;
  ExpectPageRedrawn(
      "redrawn_keypad",
      [&] {
        uitest::MapWatch maps;
        Click(OnBar(kBarKeypad));
        ASSERT_TRUE(uitest::PumpUntil([&] {
          keypad = uitest::FindShown("", wxSize(kKeypadSide, kKeypadSide));
          return keypad && keypad->rect.GetTopLeft() == barBottomLeft;
        })) << Windows();
        // Shown where it stays, never first somewhere else.
        int shown = 0;
        for (const auto& mapped : maps.Mapped()) {
          if (mapped.id != keypad->id)
            continue;
          ++shown;
          EXPECT_EQ(mapped.rect.GetTopLeft(), barBottomLeft) << mapped.rect.x << "," << mapped.rect.y;
        }
        EXPECT_EQ(shown, 1);
      },
      [&] {
        Click(keypad->rect.GetTopLeft() + wxPoint(keypad->rect.width, 0) + kKeypadCloseFromTopRight);
        ASSERT_TRUE(uitest::PumpUntil([&] { return !uitest::FindShown("", wxSize(kKeypadSide, kKeypadSide)); }))
            << Windows();
      });

  Click(OnBar(kBarCall));
  ASSERT_EQ(Next("ended"), "ended");

  std::optional<uitest::ForeignWindow> confirm;
  ExpectPageRedrawn(
      "redrawn_exit",
      [&] {
        ASSERT_TRUE(uitest::RequestClose(frame));
        confirm = WaitShown(qel::shell::kTextNoticeCaption);
        ASSERT_TRUE(confirm) << Windows();
        uitest::Pump(kShotSettleMs);
        EXPECT_NE(uitest::SaveImage(uitest::ScreenImage(confirm->rect), "redrawn_exit_box"), "");
      },
      [&] {
        Click(confirm->rect.GetTopLeft() + kExitNo);
        ASSERT_TRUE(uitest::PumpUntil([] { return !uitest::FindShown(qel::shell::kTextNoticeCaption); }))
            << Windows();
      });
  // 否 keeps the desktop as it was: shown and online.
  EXPECT_TRUE(uitest::FindShown(qel::login::kTextTitle, frame.rect.GetSize()));
  EXPECT_EQ(Saw("logout", 0), "");
  CloseAndEnd();
}
