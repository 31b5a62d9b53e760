// The seatdesk program itself, started as the agent starts it: options it
// does not know end it with its usage; with the development-server option it
// opens the login dialog, takes the typed password and logs in at that
// server against the loopback peers. Keys reach it through the X server.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <wx/gdicmn.h>
#include <wx/uiaction.h>

#include "config/config.h"
#include "config/config_user.h"
#include "env/endpoints.h"
#include "login/login_memory.h"
#include "peer/login_server.h"
#include "peer_auth/auth_server.h"
#include "runtime/settings.h"
#include "testsupport/eventually.h"
#include "uitest/ui_wait.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Starts the program with `args` and the environment plus `extra`; its
// stderr goes to `errFile`.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra, const std::string& errFile) {
  std::vector<std::string> envText(extra);
  for (char** e = environ; *e; ++e)
    envText.emplace_back(*e);
  std::vector<char*> argv{const_cast<char*>(SEATDESK_PROGRAM)};
  for (const auto& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : envText)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  if (posix_spawn(&pid, SEATDESK_PROGRAM, &actions, nullptr, argv.data(), envp.data()) != 0)
    pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The exit status, or -1 when it did not end within the limit.
int WaitExit(pid_t pid) {
  int status = 0;
  const bool ended = testsupport::Eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; });
  if (!ended)
    return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ProgramTest : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(home);
    // Under the leak checker: what GTK and its libraries keep for the life
    // of the process is theirs, not the program's.
    std::ofstream(home / "lsan.supp") << "leak:libdbus-1.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\n"
                                         "leak:libgio-2.0.so\nleak:libgtk-3.so\nleak:libgdk-3.so\n"
                                         "leak:libfontconfig.so\nleak:libpango\nleak:libcairo.so\nleak:libatk\n"
                                         // wx keeps a copy of the arguments GTK took out.
                                         "leak:wxApp::Initialize\n";
  }
  void TearDown() override { fs::remove_all(home); }
  std::vector<std::string> Env() const {
    return {"XDG_CONFIG_HOME=" + (home / "config").string(), "XDG_DOCUMENTS_DIR=" + (home / "documents").string(),
            "LSAN_OPTIONS=suppressions=" + (home / "lsan.supp").string()};
  }
  fs::path home = fs::temp_directory_path() / ("program_wx_test." + std::to_string(getpid()));
};

} // namespace

TEST_F(ProgramTest, UnknownOptionsEndWithTheUsage) {
  // GTK's own option is taken out first: only the option missing its value
  // is refused.
  const std::string display = std::string("--display=") + std::getenv("DISPLAY");
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--bogus"}, {display, "-s"}}) {
    const pid_t pid = Spawn(args, Env(), (home / "stderr").string());
    ASSERT_GT(pid, 0);
    EXPECT_EQ(WaitExit(pid), 2) << args[0];
    const std::string err = ReadText(home / "stderr");
    EXPECT_NE(err.find("usage: seatdesk [-o tracefile] [-l tracelevel] [-s server]"), std::string::npos) << err;
    EXPECT_EQ(err.find("display"), std::string::npos) << err;
  }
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
