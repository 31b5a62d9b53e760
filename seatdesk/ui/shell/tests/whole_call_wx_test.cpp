// One whole call as an agent has it, the desktop in this process against the
// loopback call centre: the login typed into the dialog, a call offered, its
// calling page fetched, answered with a click, both sides hearing each
// other, the agent's speaker heard by the agent's microphone and kept out of
// what the far party hears, hold and resume, keypad digits, a transfer, an
// outgoing call and the logout at close. The agent's sound devices are
// virtual: a microphone with a 1 kHz tone and a speaker looped back into it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/stattext.h>
#include <wx/tglbtn.h>

#include "agent_desk.h"
#include "common/message_box.h"
#include "config/config.h"
#include "config/config_voice.h"
#include "env/endpoints.h"
#include "env/env.h"
#include "pages/call_bar_logic.h"
#include "pages/page_main.h"
#include "pages/page_tool_bar.h"
#include "pelta/io/sound_play.h"
#include "phone/phone.h"
#include "phone/voice_channel.h"
#include "protocol/ymp_enums.h"
#include "runtime/settings.h"
#include "shell/main_frame.h"
#include "shell/seatdesk_app.h"
#include "shell/services.h"
#include "shell/view_main.h"
#include "shell_stages.h"
#include "uitest/control_events.h"
#include "uitest/window_shot.h"
#include "wave/virtual_backend.h"
#include "wave/wave_backend.h"

namespace {

// As the program's main does: before the toolkit starts, before main.
const bool g_environmentPrepared = (SeatdeskShell::PrepareEnvironment(), true);
const std::filesystem::path g_home = shelltest::PrepareFolders("whole_call_wx_test");

namespace env = qel::env;
namespace fs = std::filesystem;
using namespace shelltest;
using desktest::Amplitude;
using desktest::kAgentMic;
using desktest::kAgentSpeaker;
using desktest::kAgentTone;
using desktest::kSpeakerRate;

constexpr const char* kCaller = "13800138000";
constexpr const char* kDialled = "13900139000";
// The agent's speaker reaches the microphone like a room: later and softer.
constexpr uint32_t kRoomDelayMs = 40;
constexpr double kRoomGain = 0.5;
// How long the echo canceller has to learn the room before it is judged,
// and the span judged: the melody's whole round, so every note counts. A
// melody teaches it one note at a time: it is 20 dB down after some 6 to
// 10 s, and well below that soon after.
constexpr uint32_t kLearnMs = 10000;
constexpr uint32_t kMelodyRoundMs = 2000;
constexpr int kJudgedRounds = 4;
constexpr double kEchoBelowDb = 20;
// Far below what the codec leaves of a tone, well above silence.
constexpr double kHeard = 800;
// Sound queued on the way (jitter buffers, device buffers) drains by then.
constexpr uint32_t kSettleMs = 800;
// A cold web engine on a loaded machine may take long over the home page.
constexpr int kCallStageLimitMs = 60000;

wxString Text(const std::string& utf8) { return wxString::FromUTF8(utf8); }

std::vector<int16_t> Samples(const std::vector<uint8_t>& bytes) {
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// The melody's strength: every note's component together.
double MelodyLevel(const std::vector<int16_t>& x) {
  std::vector<double> notes = peer::CallCentre::Melody();
  std::sort(notes.begin(), notes.end());
  notes.erase(std::unique(notes.begin(), notes.end()), notes.end());
  double power = 0;
  for (double f : notes) {
    const double a = Amplitude(x.data(), x.size(), f);
    power += a * a;
  }
  return std::sqrt(power);
}

class WholeCallTest : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(home);
    env::g_account.clear();
    env::g_agentNumber.clear();
    env::g_password.clear();
    env::g_dataDir.clear();
    env::g_serverOption.clear();

    backend = desktest::NewAgentDevices(agentTalking);
    // Call tones and the call share the speaker, as on a desktop.
    backend->SetShared(kAgentSpeaker);
    backend->SetLoopback(kAgentSpeaker, kAgentMic, kRoomDelayMs, kRoomGain);
    wave::SetBackend(backend);

    peer::CallCentreOptions options;
    options.backend = backend;
    options.offerDelayMs = 1000;
    centre = std::make_unique<peer::CallCentre>(options);
    ASSERT_TRUE(centre->Start());
    rt::Settings settings(env::kSettingsKey);
    ASSERT_TRUE(centre->WriteOverrides(settings));

    // The agent chose the virtual devices in an earlier run.
    auto config = config::IConfig::New();
    fs::create_directories(home / "documents" / "QEL");
    config->SetPath((home / "documents" / "QEL" / "syscfg.ucf").string());
    auto voice = std::dynamic_pointer_cast<config::IConfigVoice>(config);
    voice->SetInputDevice(kAgentMic);
    voice->SetOutputDevice(kAgentSpeaker);
    ASSERT_TRUE(config->Save());

    previousBox = ui::SetMessageBoxFn([this](wxWindow*, const wxString& text, const wxString&, long) {
      notices.push_back(text);
      return wxID_YES;
    });
  }

  void TearDown() override {
    ui::SetMessageBoxFn(previousBox);
    // The call centre's sockets first: the shell's exit ends every pump.
    centre.reset();
    shell.Exit();
    uitest::Pump(20);
    pelta::io::ISoundPlay::StopAll();
    wave::SetBackend(nullptr);
    fs::remove_all(home);
  }

  CPageToolBar* Bar() const {
    CMainFrame* frame = shell.GetFrame();
    if (!frame || !frame->IsShownOnScreen() || !frame->GetView())
      return nullptr;
    auto* page = dynamic_cast<CPageMain*>(frame->GetView()->GetMainPage());
    return page ? page->GetToolBar() : nullptr;
  }
  wxWindow* Control(int id) const { return Bar()->FindWindow(id); }
  wxString CallCaption() const { return Control(CPageToolBar::kCallId)->GetLabel(); }
  wxString Status() const { return dynamic_cast<wxStaticText*>(Control(CPageToolBar::kStatusId))->GetLabel(); }
  void Press(int id) { uitest::PressButton(*Bar(), id); }
  void SetBusy(bool busy) { uitest::SetToggle(*Bar(), CPageToolBar::kBusyId, busy); }

  // What `device` plays during the next `ms`. The far party drops its
  // record now and then: a wait it cuts short simply goes on.
  std::vector<int16_t> Listen(const std::string& device, uint32_t ms) {
    backend->ClearRecorded(device);
    const size_t bytes = size_t(kSpeakerRate) * 2 * ms / 1000;
    EXPECT_TRUE(uitest::PumpUntil([&] { return backend->Recorded(device).size() >= bytes; }, 20000)) << device;
    std::vector<int16_t> heard = Samples(backend->Recorded(device));
    heard.resize(std::min(heard.size(), bytes / 2));
    return heard;
  }
  std::vector<int16_t> FarHears(uint32_t ms) { return Listen(centre->GetOptions().farSpeaker, ms); }
  double FarHearsAgent() {
    uitest::Pump(kSettleMs);
    const std::vector<int16_t> heard = FarHears(500);
    return Amplitude(heard.data(), heard.size(), kAgentTone);
  }

  fs::path home = g_home;
  std::shared_ptr<wave::VirtualBackend> backend;
  std::shared_ptr<std::atomic<bool>> agentTalking = std::make_shared<std::atomic<bool>>(false);
  std::unique_ptr<peer::CallCentre> centre;
  SeatdeskShell shell;
  bool closed = false;
  std::vector<wxString> notices;
  ui::MessageBoxFn previousBox;
};

} // namespace

TEST_F(WholeCallTest, AnOfferedCallATransferAndAnOutgoingCallThenTheLogoutAtClose) {
  ASSERT_EQ(shell.Init({}), 0);
  shell.SetOnClosed([this] { closed = true; });
  const auto& demo = centre->GetOptions();
  std::shared_ptr<phone::IPhone> offered;

  const std::string stuck = RunStages({
      {"login dialog", [] { return OpenDialog() != nullptr; },
       [&] { TypeLogin(Text(demo.account), Text(demo.agentNumber), Text(demo.password)); }},

      // Logged in busy, as a first login is; once the home page has loaded
      // the agent goes idle, and the far party calls a moment later.
      {"main page", [&] { return Bar() && Control(CPageToolBar::kBusyId)->IsEnabled(); },
       [&] {
         auto* toggle = dynamic_cast<wxToggleButton*>(Control(CPageToolBar::kBusyId));
         EXPECT_TRUE(toggle->GetValue());
         EXPECT_EQ(centre->GetAgentPresence(), e_subState_busy);
         Click(toggle);
         EXPECT_TRUE(uitest::PumpUntil([&] { return centre->GetAgentPresence() == e_subState_normal; }, 20000));
       }},

      {"offered", [&] { return Bar() && CallCaption() == Text(ui::kCaptionAnswer); },
       [&] {
         EXPECT_EQ(Status(), Text(std::string(kCaller) + "已被转入，等待接听中..."));
         // The customer's calling page, opened in a tab, reached the server.
         EXPECT_TRUE(uitest::PumpUntil(
             [&] {
               const auto targets = centre->Auth().GetTargets();
               return std::any_of(targets.begin(), targets.end(), [](const std::string& t) {
                 return t.rfind("/crm/calling?", 0) == 0 && t.find(std::string("number=") + kCaller) != t.npos &&
                        t.find("type=1") != t.npos;
               });
             },
             20000));
         offered = env::g_phoneContainer->GetCurrentPhone();
         ASSERT_TRUE(offered);
         auto& voice = dynamic_cast<phone::IVoiceChannel&>(*offered);
         ASSERT_TRUE(uitest::PumpUntil(
             [&] { return centre->Bridge().GetReadyPairs() >= 1 && voice.IsRunning() == 1; }, 20000));
         EXPECT_NE(uitest::SaveShot(shell.GetFrame(), "whole_call_offered"), "");
         Click(Control(CPageToolBar::kCallId));
       }},

      {"connected", [&] { return CallCaption() == Text(ui::kCaptionHangUp) && centre->GetCallsConnected() == 1; },
       [&] {
         EXPECT_EQ(Status(), Text(std::string(kCaller) + "已接通，正在通话中..."));
         // The agent hears the melody; the room carries it into the
         // microphone, and the canceller keeps it from the far party.
         uitest::Pump(kLearnMs);
         // A starved machine stalls the devices now and then, and the
         // canceller learns the room again after each stall: judged over
         // the first quiet round of a few.
         std::vector<int16_t> played, returned;
         double echoDb = 0;
         for (int round = 0; round < kJudgedRounds; ++round) {
           played = Listen(kAgentSpeaker, kMelodyRoundMs);
           returned = FarHears(kMelodyRoundMs);
           const double looped = kRoomGain * MelodyLevel(played);
           echoDb = 20 * std::log10(std::max(MelodyLevel(returned), 1e-3) / std::max(looped, 1e-3));
           std::printf("whole call: melody round %d returned %.1f dB\n", round + 1, echoDb);
           if (echoDb <= -kEchoBelowDb)
             break;
         }
         EXPECT_GT(MelodyLevel(played), kHeard);
         EXPECT_LE(echoDb, -kEchoBelowDb) << "melody played " << MelodyLevel(played) << ", returned "
                                          << MelodyLevel(returned);
         EXPECT_LT(Amplitude(returned.data(), returned.size(), kAgentTone), kHeard / 4) << "the agent is silent yet";

         // The agent speaks: the far party hears it.
         *agentTalking = true;
         const double talking = FarHearsAgent();
         EXPECT_GT(talking, kHeard);
         EXPECT_NE(uitest::SaveShot(shell.GetFrame(), "whole_call_connected"), "");

         // Held: the far party hears nothing of the agent; resumed: again.
         Press(CPageToolBar::kHoldId);
         EXPECT_EQ(offered->GetMute(1), 1);
         const double held = FarHearsAgent();
         EXPECT_LT(held, kHeard / 4);
         Press(CPageToolBar::kCallId);
         EXPECT_EQ(offered->GetMute(1), 0);
         const double resumed = FarHearsAgent();
         EXPECT_GT(resumed, kHeard);
         std::printf("whole call: melody returned %.1f dB, the agent's tone at the far party %.0f, held %.0f, "
                     "resumed %.0f\n",
                     echoDb, talking, held, resumed);

         // The keypad's digits reach the far party in order.
         Press(CPageToolBar::kSecondDialId);
         ASSERT_TRUE(Bar()->Keypad());
         for (wchar_t key : {L'3', L'1', L'2', L'*'})
           Bar()->Keypad()->OnKey(key);
         EXPECT_TRUE(uitest::PumpUntil([&] { return centre->GetDigits() == "312*"; }, 20000)) << centre->GetDigits();
         Bar()->Keypad()->Hide();

         // Busy from now on, so that no new call is offered once this one ends.
         SetBusy(true);
         EXPECT_TRUE(uitest::PumpUntil([&] { return centre->GetAgentPresence() == e_subState_busy; }, 20000));

         // Transferred to agent 8002 of the first group.
         wxTheApp->CallAfter([&] {
           ASSERT_TRUE(uitest::PumpUntil([&] { return Bar()->TransferDialog() && Bar()->TransferDialog()->IsModal(); }));
           wxChoice* list = Bar()->TransferDialog()->List();
           const int member = list->FindString("8002");
           ASSERT_NE(member, wxNOT_FOUND);
           list->SetSelection(member);
           wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
           Bar()->TransferDialog()->ProcessWindowEvent(ok);
         });
         Press(CPageToolBar::kTransferId);
         // The group and member follow the keypad's digits on the same call.
         EXPECT_TRUE(uitest::PumpUntil([&] { return centre->GetDigits() == "312*11_22"; }, 20000))
             << centre->GetDigits();
         // The transfer target takes the call over, and the far party leaves.
       }},

      {"transferred", [&] { return CallCaption() == Text(ui::kCaptionDialOut) && Status() == L"电话已经被转接"; },
       [&] {
         EXPECT_EQ(centre->GetCallsEnded(), 1);
         // An outgoing call: the number through the dial-out dialog.
         wxTheApp->CallAfter([&] {
           ASSERT_TRUE(uitest::PumpUntil([&] { return Bar()->DialOutDialog() && Bar()->DialOutDialog()->IsModal(); }));
           Bar()->DialOutDialog()->NumberBox()->SetValue(kDialled);
           wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
           Bar()->DialOutDialog()->ProcessWindowEvent(ok);
         });
         Press(CPageToolBar::kCallId);
       }},

      // The far party answers once the number and "#" have arrived.
      {"outgoing connected", [&] { return Status() == Text(std::string(kDialled) + "已接通，正在通话中..."); },
       [&] {
         EXPECT_EQ(centre->GetDigits(), std::string(kDialled) + "#");
         EXPECT_EQ(centre->GetCallsTaken(), 1);
         Press(CPageToolBar::kCallId);
       }},

      {"hung up", [&] { return CallCaption() == Text(ui::kCaptionDialOut) && Status() == L"本地挂断"; },
       [&] {
         EXPECT_TRUE(uitest::PumpUntil([&] { return centre->GetCallsEnded() == 2; }, 20000));
         shell.GetFrame()->Close();
       }},

      {"closed", [&] { return closed; }, [] {}},
  }, kCallStageLimitMs);
  EXPECT_EQ(stuck, "") << "offers " << centre->GetCallsOffered() << ", presence " << centre->GetAgentPresence()
                      << (Bar() ? ", bar shows " + CallCaption().utf8_string() + " / " + Status().utf8_string() : ", no bar");
  // Closing asked once, and the logout reached the server.
  EXPECT_EQ(notices, std::vector<wxString>{L"是否确认退出"});
  EXPECT_TRUE(centre->Login().WaitReceived(e_sig_logout, 1, 20000));
  offered.reset();
  env::ReleaseServices();
}
