// The desktop as an agent meets it, under a headless X server against the
// loopback redirect and login servers: the shell starts to the login dialog,
// keys are typed through the X server, the main frame shows after a login,
// logs in again after a lost session or a take-over, and closes. Each
// scenario runs as stages on a loop of its own; a stage runs from whichever
// loop is innermost when it becomes ready, a modal dialog's included.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/evtloop.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>

#include "cmd/request_queue.h"
#include "cmd/web_msg.h"
#include "common/message_box.h"
#include "common/page_base.h"
#include "config/config.h"
#include "config/config_user.h"
#include "controls/regular_edit.h"
#include "env/endpoints.h"
#include "env/env.h"
#include "login/login_memory.h"
#include "login/login_texts.h"
#include "login/page_login.h"
#include "observer/observable.h"
#include "observer/observer.h"
#include "peer/login_server.h"
#include "peer_auth/auth_server.h"
#include "protocol/ymp_enums.h"
#include "runtime/settings.h"
#include "runtime/trace.h"
#include "session/client.h"
#include "shell/main_frame.h"
#include "shell/modal_tracker.h"
#include "shell/seatdesk_app.h"
#include "shell/services.h"
#include "shell/view_main.h"
#include "uitest/ui_wait.h"
#include "uitest/window_shot.h"
#include "user/state.h"
#include "shell_stages.h"
#include "user/user.h"
#include "util/server_queue.h"

namespace {

// As the program's main does: before the toolkit starts, before main.
const bool g_environmentPrepared = (SeatdeskShell::PrepareEnvironment(), true);
const std::filesystem::path g_home = shelltest::PrepareFolders("shell_wx_test");

using namespace shelltest;

namespace env = qel::env;
namespace fs = std::filesystem;
using qel::client::IClient;

const wchar_t* const kKickedNotice = L"您所在的座席已经在别的地方登录";
const wchar_t* const kConfirmExit = L"是否确认退出";

wxString Text(const char* utf8) { return wxString::FromUTF8(utf8); }

int RedPixels(const wxImage& image) {
  int count = 0;
  for (int y = 0; y < image.GetHeight(); ++y)
    for (int x = 0; x < image.GetWidth(); ++x)
      if (image.GetRed(x, y) > 200 && image.GetGreen(x, y) < 60 && image.GetBlue(x, y) < 60)
        ++count;
  return count;
}

// Collects the web messages of a request queue.
class WebMessages : public corvane::IObserver {
public:
  void OnUpdate(corvane::IObservable* source) override {
    auto* queue = dynamic_cast<cmd::IRequestQueue*>(source);
    if (!queue)
      return;
    std::vector<std::shared_ptr<cmd::ICmd>> commands;
    queue->Fetch(commands);
    for (const auto& command : commands)
      if (auto message = std::dynamic_pointer_cast<cmd::IWebMsg>(command))
        seen.emplace_back(message->GetKind(), message->GetText());
  }
  std::vector<std::pair<int, std::string>> seen;
};

class ShellTest : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(home);
    env::g_account.clear();
    env::g_agentNumber.clear();
    env::g_password.clear();
    env::g_dataDir.clear();
    env::g_serverOption.clear();
    peer::LoginScript script;
    script.password = "ymp-pass";
    login = std::make_unique<peer::LoginServer>(script);
    ASSERT_TRUE(login->Start());
    ASSERT_TRUE(auth.Start());
    settings.Set(env::kRedirectServerSetting, auth.GetAddressText());
    settings.Set(env::kLoginServersSetting, login->GetAddressText());
    previousBox = ui::SetMessageBoxFn([this](wxWindow*, const wxString& text, const wxString&, long) {
      notices.push_back(text);
      return answer;
    });
  }
  void TearDown() override {
    ui::SetMessageBoxFn(previousBox);
    login.reset();
    shell.Exit();
    uitest::Pump(20);
    fs::remove_all(home);
  }

  void StartShell() {
    ASSERT_EQ(shell.Init({}), 0);
    shell.SetOnClosed([this] { closed = true; });
  }
  // The configuration a previous run left.
  void StoreLastLogin(const std::string& account, const std::string& agent, bool busy) {
    auto config = config::IConfig::New();
    fs::create_directories(home / "documents" / "QEL");
    config->SetPath((home / "documents" / "QEL" / "syscfg.ucf").string());
    qel::login::StoreLogin(*std::dynamic_pointer_cast<config::IConfigUser>(config), account, agent, busy);
    ASSERT_TRUE(config->Save());
  }
  // A login server address where nothing listens.
  static std::string ClosedServer() {
    peer::LoginServer gone;
    EXPECT_TRUE(gone.Start());
    return gone.GetAddressText();
  }
  bool FrameShown() const {
    CMainFrame* frame = shell.GetFrame();
    return frame && frame->IsShownOnScreen() && frame->GetView();
  }
  // Types the fields of the open dialog and presses Enter.
  void LogIn(const wxString& account, const wxString& agent, const wxString& password) {
    TypeLogin(account, agent, password);
  }
  std::shared_ptr<config::IConfigUser> ConfigUser() const {
    return std::dynamic_pointer_cast<config::IConfigUser>(env::g_config);
  }
  void SetPresence(int presence) {
    auto state = std::dynamic_pointer_cast<func::IState>(env::g_currentUser);
    ASSERT_TRUE(state);
    state->SetState(presence);
    std::dynamic_pointer_cast<corvane::IObservable>(env::g_currentUser)->Notify();
  }

  fs::path home = g_home;
  rt::Settings settings{env::kSettingsKey};
  std::unique_ptr<peer::LoginServer> login;
  peer::AuthServer auth;
  SeatdeskShell shell;
  bool closed = false;
  std::vector<wxString> notices;
  int answer = wxID_YES;
  ui::MessageBoxFn previousBox;
};

} // namespace

TEST_F(ShellTest, ALoginShowsTheMainViewAndClosingOnlineLogsOut) {
  StoreLastLogin("acme", "1001", true);
  StartShell();
  auto web = std::make_shared<WebMessages>();
  CPageLogin* dialog = nullptr;
  const auto stuck = RunStages({
      {"first dialog", [&] { return (dialog = OpenDialog()) != nullptr; },
       [&] {
         EXPECT_FALSE(shell.GetFrame()->IsShown());
         EXPECT_EQ(dialog->GetTitle(), Text(qel::login::kTextTitle));
         // The template's width; below its buttons a dialog's margin.
         EXPECT_EQ(dialog->GetClientSize(), wxSize(317, 246));
         for (int id : {CPageLogin::IDC_LOGIN, CPageLogin::IDC_CANCEL}) {
           const wxRect button = dialog->FindWindow(id)->GetRect();
           EXPECT_GE(dialog->GetClientSize().y - button.GetBottom() - 1, 10) << id;
           EXPECT_GE(button.GetTop() - dialog->FindWindow(CPageLogin::IDC_BUSY)->GetRect().GetBottom() - 1, 5) << id;
         }
         // The last run's account, its busy choice, no password; the focus
         // on the first empty field.
         EXPECT_EQ(Edit(dialog, CPageLogin::IDC_ACCOUNT)->GetValue(), "acme");
         EXPECT_EQ(Edit(dialog, CPageLogin::IDC_AGENT_NUMBER)->GetValue(), "1001");
         EXPECT_EQ(Edit(dialog, CPageLogin::IDC_PASSWORD)->GetValue(), "");
         EXPECT_TRUE(dynamic_cast<wxCheckBox*>(dialog->FindWindow(CPageLogin::IDC_BUSY))->GetValue());
         EXPECT_TRUE(uitest::PumpUntil(
             [&] { return wxWindow::FindFocus() == Edit(dialog, CPageLogin::IDC_PASSWORD); }, 5000));
         EXPECT_FALSE(uitest::SaveShot(dialog, "login_dialog_idle").empty());
         std::dynamic_pointer_cast<corvane::IObservable>(env::g_requestQueue)->Attach(web);

         // An empty field: its prompt, the focus there, nothing sent.
         EXPECT_TRUE(TypeInto(dialog, CPageLogin::IDC_AGENT_NUMBER, ""));
         PressEnter();
         EXPECT_TRUE(uitest::PumpUntil(
             [&] { return dialog->GetStatusText() == Text(qel::login::kTextEnterAgentNumber); }, 5000));
         EXPECT_EQ(wxWindow::FindFocus(), Edit(dialog, CPageLogin::IDC_AGENT_NUMBER));
         EXPECT_TRUE(auth.GetTargets().empty());
         // Letters never reach the agent number.
         EXPECT_TRUE(TypeInto(dialog, CPageLogin::IDC_AGENT_NUMBER, "1001"));
         wxUIActionSimulator().Text("x");
         uitest::Pump(100);
         EXPECT_EQ(Edit(dialog, CPageLogin::IDC_AGENT_NUMBER)->GetValue(), "1001");
         LogIn("acme", "1001", "secret");
       }},
      {"main frame", [&] { return FrameShown(); },
       [&] {
         CMainFrame* frame = shell.GetFrame();
         EXPECT_EQ(CPageLogin::LiveCount(), 0);
         EXPECT_EQ(frame->GetClientSize(), wxSize(CViewMain::kWidth, CViewMain::kHeight));
         // A fixed size.
         EXPECT_FALSE(frame->HasFlag(wxRESIZE_BORDER));
         EXPECT_FALSE(frame->HasFlag(wxMAXIMIZE_BOX));
         ASSERT_TRUE(frame->GetView()->GetMainPage());
         EXPECT_EQ(frame->GetView()->GetMainPage()->GetId(), CViewMain::kMainPageTemplate);
         EXPECT_EQ(frame->GetView()->GetMainPage()->GetSize(), wxSize(CViewMain::kWidth, CViewMain::kHeight));
         EXPECT_EQ(frame->GetNamedData(CMainFrame::kWindowProperty), frame);
         EXPECT_EQ(env::g_client->GetState(), IClient::e_clientOnline);
         EXPECT_FALSE(frame->IsReloginArmed());
         // Online asked the web pages for the home page, and so did the main
         // page when it opened.
         auto seen = web->seen;
         std::sort(seen.begin(), seen.end());
         EXPECT_EQ(seen, (std::vector<std::pair<int, std::string>>{{cmd::IWebMsg::e_open, env::g_homeUrl},
                                                                   {cmd::IWebMsg::e_home, env::g_homeUrl}}));
         auto user = ConfigUser();
         EXPECT_EQ(user->GetMainAccount(), "acme");
         EXPECT_EQ(user->GetSubAccount(), "1001");
         EXPECT_EQ(user->GetLoginState(), config::kLoginStateBusy);

         // The call bar applies the state chosen for after login once the
         // home page has loaded (here a failed load, which a loaded machine
         // may take seconds over); the presences below come after it.
         ASSERT_TRUE(uitest::PumpUntil(
             [] { return env::g_currentUser->GetReadyStage() == qel::user::IUser::e_loginStateSet; }, 60000));
         // The title follows idle and busy only.
         const wxString title = Text(qel::login::kTextTitle);
         SetPresence(2);
         EXPECT_TRUE(uitest::PumpUntil([&] { return frame->GetTitle() == title + L" - [状态置忙]"; }, 5000));
         SetPresence(4);
         SetPresence(3);
         uitest::Pump(50);
         EXPECT_EQ(frame->GetTitle(), title + L" - [状态置忙]");
         SetPresence(1);
         EXPECT_TRUE(uitest::PumpUntil([&] { return frame->GetTitle() == title; }, 5000));
         EXPECT_FALSE(uitest::SaveShot(frame, "main_frame").empty());

         // No keeps everything; Yes closes.
         answer = wxID_NO;
         frame->Close();
         uitest::Pump(50);
         EXPECT_TRUE(frame->IsShown());
         EXPECT_EQ(env::g_client->GetState(), IClient::e_clientOnline);
         EXPECT_EQ(notices, std::vector<wxString>{kConfirmExit});
         answer = wxID_YES;
         frame->Close();
       }},
      {"closed", [&] { return closed; }, [] {}},
  });
  EXPECT_EQ(stuck, "");
  EXPECT_EQ(notices.size(), 2u);
  // The logout reached the server before the services went.
  EXPECT_TRUE(login->WaitReceived(e_sig_logout, 1, 20000));
  // What the program's exit does first: the configuration is written.
  env::ReleaseServices();
  auto saved = config::IConfig::New();
  saved->SetPath((home / "documents" / "QEL" / "syscfg.ucf").string());
  ASSERT_EQ(saved->Load(), 1);
  EXPECT_EQ(std::dynamic_pointer_cast<config::IConfigUser>(saved)->GetLoginState(), config::kLoginStateBusy);
}

TEST_F(ShellTest, ARefusalKeepsTheDialogAndCancelEndsTheProgramOnlyWhenIdle) {
  StartShell();
  CPageLogin* dialog = nullptr;
  const auto stuck = RunStages({
      {"dialog", [&] { return (dialog = OpenDialog()) != nullptr; },
       [&] {
         // Nothing kept from a previous run: every field empty, the focus
         // on the account.
         EXPECT_EQ(Edit(dialog, CPageLogin::IDC_ACCOUNT)->GetValue(), "");
         EXPECT_TRUE(
             uitest::PumpUntil([&] { return wxWindow::FindFocus() == Edit(dialog, CPageLogin::IDC_ACCOUNT); }, 5000));
         LogIn("acme", "1001", "wrong");
       }},
      {"refused", [&] { return dialog->GetStatusText() == Text(qel::login::kTextWrongPassword); },
       [&] {
         EXPECT_FALSE(dialog->IsLoginInProgress());
         EXPECT_EQ(dialog->GetStatusColour(), wxColour(255, 0, 0));
         EXPECT_TRUE(Edit(dialog, CPageLogin::IDC_ACCOUNT)->IsEnabled());
         EXPECT_TRUE(dialog->FindWindow(CPageLogin::IDC_LOGIN)->IsEnabled());
         EXPECT_EQ(wxWindow::FindFocus(), Edit(dialog, CPageLogin::IDC_PASSWORD));
         uitest::Pump(50);
         EXPECT_GT(RedPixels(uitest::Capture(dialog)), 20);
         EXPECT_FALSE(uitest::SaveShot(dialog, "login_dialog_error").empty());

         // Cancel while a request hangs only abandons the login.
         auto script = auth.GetScript();
         script.tokenFault = peer::AuthScript::e_stall;
         auth.SetScript(script);
         EXPECT_TRUE(TypeInto(dialog, CPageLogin::IDC_PASSWORD, "secret"));
         PressEnter();
         EXPECT_TRUE(uitest::PumpUntil([&] { return dialog->IsLoginInProgress(); }, 5000));
         EXPECT_FALSE(Edit(dialog, CPageLogin::IDC_ACCOUNT)->IsEnabled());
         EXPECT_TRUE(dialog->FindWindow(CPageLogin::IDC_CANCEL)->IsEnabled());
         Click(dialog->FindWindow(CPageLogin::IDC_CANCEL));
       }},
      {"abandoned", [&] { return dialog && !dialog->IsLoginInProgress(); },
       [&] {
         EXPECT_EQ(OpenDialog(), dialog);
         EXPECT_TRUE(Edit(dialog, CPageLogin::IDC_ACCOUNT)->IsEnabled());
         EXPECT_EQ(dialog->GetStatusText(), "");
         EXPECT_FALSE(closed);
         // Idle now: Cancel ends the program, asking nothing.
         Click(dialog->FindWindow(CPageLogin::IDC_CANCEL));
       }},
      {"closed", [&] { return closed; }, [] {}},
  });
  EXPECT_EQ(stuck, "");
  EXPECT_TRUE(notices.empty());
  EXPECT_EQ(CPageLogin::LiveCount(), 0);
}

TEST_F(ShellTest, LostSessionsAndATakeOverEachLeadToExactlyOneFreshDialog) {
  PTrace::Capture warnings(1);
  settings.Set(env::kLoginServersSetting, ClosedServer());
  StartShell();
  CPageLogin* dialog = nullptr;
  int firstDialog = 0;
  std::shared_ptr<IClient> failedClient;
  int boxResult = 0;
  CViewMain* firstView = nullptr;
  // Points the services of the open dialog at the login server that listens.
  auto reachServer = [&] { env::g_serverQueue = qel::util::IServerQueue::New({login->GetAddressText()}, "", ""); };
  const auto stuck = RunStages({
      {"first dialog", [&] { return (dialog = OpenDialog()) != nullptr; },
       [&] {
         firstDialog = CPageLogin::CreatedCount();
         dynamic_cast<wxCheckBox*>(dialog->FindWindow(CPageLogin::IDC_BUSY))->SetValue(true);
         LogIn("acme", "1001", "secret");
       }},
      {"every server refused", [&] { return dialog->GetStatusText() == Text(qel::login::kTextNetworkFailure); },
       [&] {
         EXPECT_EQ(env::g_client->GetLastResult(), e_r_connectFail);
         EXPECT_TRUE(shell.GetFrame()->IsReloginArmed());
         failedClient = env::g_client;
       }},
      {"fresh dialog", [&] { return CPageLogin::CreatedCount() == firstDialog + 1 && OpenDialog(); },
       [&] {
         dialog = OpenDialog();
         EXPECT_EQ(CPageLogin::LiveCount(), 1);
         EXPECT_FALSE(shell.GetFrame()->IsReloginArmed());
         // New services that nothing of the old dialog touched.
         EXPECT_NE(env::g_client, failedClient);
         EXPECT_EQ(env::g_client->GetState(), IClient::e_clientIdle);
         EXPECT_EQ(env::g_client->GetLastResult(), e_r_ok);
         failedClient.reset();
         // A re-login shows what was typed, the box unchecked.
         EXPECT_EQ(Edit(dialog, CPageLogin::IDC_ACCOUNT)->GetValue(), "acme");
         EXPECT_EQ(Edit(dialog, CPageLogin::IDC_AGENT_NUMBER)->GetValue(), "1001");
         EXPECT_EQ(Edit(dialog, CPageLogin::IDC_PASSWORD)->GetValue(), "secret");
         EXPECT_FALSE(dynamic_cast<wxCheckBox*>(dialog->FindWindow(CPageLogin::IDC_BUSY))->GetValue());
         reachServer();
         PressEnter();
       }},
      {"online", [&] { return FrameShown(); },
       [&] {
         EXPECT_EQ(CPageLogin::CreatedCount(), firstDialog + 1);
         firstView = shell.GetFrame()->GetView();
         // A notice open when the session is lost: the re-login ends it.
         ui::SetMessageBoxFn(nullptr);
         shell.GetFrame()->CallAfter([&] {
           boxResult = ui::ShowMessageBox(shell.GetFrame(), L"座席被禁用", L"提示", wxOK);
         });
       }},
      {"notice open", [&] { return ui::OpenModalCount() == 1; },
       [&] { EXPECT_TRUE(login->ForceOffline(e_r_transportError)); }},
      {"re-login after the lost session", [&] { return OpenDialog() && boxResult != 0; },
       [&] {
         EXPECT_EQ(boxResult, CMainFrame::kEndedForLogin);
         EXPECT_EQ(CPageLogin::CreatedCount(), firstDialog + 2);
         EXPECT_EQ(CPageLogin::LiveCount(), 1);
         EXPECT_EQ(ui::OpenModalCount(), 1);
         EXPECT_FALSE(shell.GetFrame()->IsShown());
         ui::SetMessageBoxFn([this](wxWindow*, const wxString& text, const wxString&, long) {
           notices.push_back(text);
           return answer;
         });
         reachServer();
         PressEnter();
       }},
      {"online again", [&] { return FrameShown(); },
       [&] {
         // Nothing of the previous view survives.
         EXPECT_NE(shell.GetFrame()->GetView(), firstView);
         EXPECT_EQ(shell.GetFrame()->GetChildren().size(), 1u);
         EXPECT_TRUE(login->ForceOffline(e_r_duplicateLogin));
       }},
      {"taken over", [&] { return OpenDialog() != nullptr; },
       [&] {
         EXPECT_EQ(notices, std::vector<wxString>{kKickedNotice});
         EXPECT_EQ(CPageLogin::CreatedCount(), firstDialog + 3);
         EXPECT_EQ(CPageLogin::LiveCount(), 1);
         Click(OpenDialog()->FindWindow(CPageLogin::IDC_CANCEL));
       }},
      {"closed", [&] { return closed; }, [] {}},
  });
  EXPECT_EQ(stuck, "");
  // Warnings reach a trace at level 1.
  EXPECT_TRUE(warnings.Contains("WARN\tCMainFrame session lost"));
  EXPECT_TRUE(warnings.Contains("WARN\tCMainFrame the seat was logged in elsewhere"));
}
