// The seatdesk program itself, started as the agent starts it: options it
// does not know are reported with its usage and the start goes on; with the development-server option it
// opens the login dialog, takes the typed password and logs in at that
// server against the loopback peers. Keys reach it through the X server.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <wx/gdicmn.h>
#include <wx/uiaction.h>

#include "config/config.h"
#include "config/config_user.h"
#include "env/endpoints.h"
#include "login/login_memory.h"
#include "msgwin/testing/wx_test_loop.h"
#include "peer/login_server.h"
#include "peer_auth/auth_server.h"
#include "program_spawn.h"
#include "runtime/settings.h"
#include "testsupport/eventually.h"
#include "uitest/ui_wait.h"

namespace {

namespace fs = std::filesystem;

pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra, const std::string& errFile) {
  return progtest::Spawn(SEATDESK_PROGRAM, args, extra, "", errFile);
}

using progtest::ReadText;
using progtest::WaitExit;

class ProgramTest : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(home);
    // Under the leak checker: what GTK and its libraries keep for the life
    // of the process is theirs, not the program's.
    std::ofstream(home / "lsan.supp") << msgwin::wxtest::GuiLeakSuppressions();
  }
  void TearDown() override { fs::remove_all(home); }
  std::vector<std::string> Env() const {
    return {"XDG_CONFIG_HOME=" + (home / "config").string(), "XDG_DOCUMENTS_DIR=" + (home / "documents").string(),
            "LSAN_OPTIONS=suppressions=" + (home / "lsan.supp").string()};
  }
  fs::path home = fs::temp_directory_path() / ("program_wx_test." + std::to_string(getpid()));
};

} // namespace

TEST_F(ProgramTest, AnUnknownOptionIsReportedAndTheStartGoesOn) {
  // GTK's own option is taken out first; the trace options after the bad
  // one are still taken, and an option missing its value is left out.
  const std::string display = std::string("--display=") + std::getenv("DISPLAY");
  const fs::path trace = home / "trace.log";
  const pid_t pid =
      Spawn({display, "--bogus", "-o", trace.string(), "-l", "3", "-s"}, Env(), (home / "stderr").string());
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(testsupport::Eventually(
      [&] { return ReadText(trace).find("CMainFrame login dialog opens") != std::string::npos; }))
      << ReadText(home / "stderr");
  const std::string err = ReadText(home / "stderr");
  EXPECT_NE(err.find("unknown option --bogus"), std::string::npos) << err;
  EXPECT_NE(err.find("usage: seatdesk [-o tracefile] [-l tracelevel] [-s server]"), std::string::npos) << err;
  EXPECT_EQ(err.find("display"), std::string::npos) << err;
  EXPECT_EQ(ReadText(trace).find("development server"), std::string::npos);
  kill(pid, SIGTERM);
  EXPECT_NE(WaitExit(pid), -1);
}

TEST_F(ProgramTest, TheDevelopmentServerOptionLogsInThere) {
  peer::LoginScript script;
  script.password = "ymp-pass";
  peer::LoginServer login(script);
  peer::AuthServer auth;
  ASSERT_TRUE(login.Start());
  ASSERT_TRUE(auth.Start());
  std::string closed;
  {
    peer::LoginServer gone;
    ASSERT_TRUE(gone.Start());
    closed = gone.GetAddressText();
  }
  // Only the development server listens.
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  rt::Settings settings(qel::env::kSettingsKey);
  settings.Set(qel::env::kRedirectServerSetting, auth.GetAddressText());
  settings.Set(qel::env::kLoginServersSetting, closed);
  settings.Set(qel::env::kDevServerSetting, login.GetAddressText());
  unsetenv("XDG_CONFIG_HOME");
  // The last run's account: the dialog opens with the focus on the password.
  auto config = config::IConfig::New();
  fs::create_directories(home / "documents" / "QEL");
  config->SetPath((home / "documents" / "QEL" / "syscfg.ucf").string());
  qel::login::StoreLogin(*std::dynamic_pointer_cast<config::IConfigUser>(config), "acme", "1001", false);
  ASSERT_TRUE(config->Save());

  const fs::path trace = home / "trace.log";
  const pid_t pid = Spawn({"-s", "dev", "-o", trace.string(), "-l", "3"}, Env(), (home / "stderr").string());
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(testsupport::Eventually(
      [&] { return ReadText(trace).find("CMainFrame login dialog opens") != std::string::npos; }))
      << ReadText(home / "stderr");
  // Mapped and focused, in the middle of the screen.
  uitest::Pump(1000);
  const wxSize screen = wxGetDisplaySize();
  wxUIActionSimulator sim;
  sim.MouseMove(screen.x / 2, screen.y / 2);
  uitest::Pump(100);
  sim.Text("secret");
  sim.Char(WXK_RETURN);
  EXPECT_TRUE(login.WaitOnline(testsupport::kWaitMs)) << ReadText(trace);
  EXPECT_TRUE(testsupport::Eventually(
      [&] { return ReadText(trace).find("development server") != std::string::npos; }));
  kill(pid, SIGTERM);
  EXPECT_NE(WaitExit(pid), -1);
}
