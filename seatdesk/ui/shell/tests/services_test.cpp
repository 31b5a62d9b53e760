// Start-up's service wiring, headless: the command line, fresh services for
// every login, the login-server list, the configuration file's round trip,
// and a data folder that cannot be made.
#include "shell/services.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "cmd/request_queue.h"
#include "cmd/response_queue.h"
#include "config/config.h"
#include "config/config_user.h"
#include "env/endpoints.h"
#include "env/env.h"
#include "msgwin/message_queue.h"
#include "network/socket_event_pump_manager.h"
#include "phone/phone_container.h"
#include "runtime/trace.h"
#include "session/client.h"
#include "usb/testing/fake_device_source.h"
#include "usb/usb_phone_mgr.h"
#include "util/server_queue.h"

namespace {

namespace env = qel::env;
namespace fs = std::filesystem;

using Set = std::set<std::string>;

// Pulls entries until Next gives an empty string and gathers them into a set, so the comparison
// ignores the queue's order and any repeats.
Set Drain(const std::shared_ptr<qel::util::IServerQueue>& queue) {
  Set entries;
  for (std::string next = queue->Next(); !next.empty(); next = queue->Next())
    entries.insert(next);
  return entries;
}

// Each test gets a home of its own under the temporary folder, named by the process id, and the
// settings and documents folders are pointed inside it.
class ServicesTest : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(home);
    // Set before any service is built, so the configuration path resolves under the home, as the
    // path check in the fresh-services test expects.
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (home / "documents").c_str(), 1);
    // These globals outlive a test. A server option left over from a previous test would make
    // BuildServices build the single development-server queue.
    env::g_dataDir.clear();
    env::g_serverOption.clear();
  }
  void TearDown() override {
    // Services are released before the server queue and the socket pump go, and pending messages
    // are dispatched before the folders are removed.
    env::ReleaseServices();
    env::g_serverQueue.reset();
    SocketEventPumpManager::DeleteInstance();
    msgwin::DispatchPending();
    env::g_dataDir.clear();
    env::g_serverOption.clear();
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DOCUMENTS_DIR");
    fs::remove_all(home);
  }

  fs::path home = fs::temp_directory_path() / ("services_test." + std::to_string(getpid()));
};

} // namespace

// ParseCommandLine returns 1 in every case, because the start goes on. The result column only says
// whether error text is expected: 1 means none. So "-x" expects a non-empty error and no server
// option.
TEST_F(ServicesTest, CommandLineOptions) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int result;
    std::string serverOption;
  };
  const Case cases[] = {
      {"nothing", {}, 1, ""},
      {"short server", {"-s", "x"}, 1, "x"},
      {"long server", {"--server=dev"}, 1, "dev"},
      {"level alone", {"-l", "5"}, 1, ""},
      // A bad option is reported and the start goes on with the others.
      {"unknown option", {"-x"}, 0, ""},
      {"unknown option before a good one", {"-x", "-s", "y"}, 0, "y"},
      {"server without value", {"-s"}, 0, ""},
      {"GTK's option left in", {"--display=:9", "--server=dev"}, 0, "dev"},
  };
  for (const auto& c : cases) {
    env::g_serverOption.clear();
    std::string error;
    EXPECT_EQ(env::ParseCommandLine(c.args, &error), 1) << c.name;
    EXPECT_EQ(env::g_serverOption, c.serverOption) << c.name;
    EXPECT_EQ(error.empty(), c.result == 1) << c.name;
    // The level without a file opens no trace.
    EXPECT_EQ(PTrace::FileName(), "") << c.name;
  }
}

// With -o and -l the trace opens at that file and level. A file whose folder does not exist leaves
// no trace, yet parsing still returns 1.
TEST_F(ServicesTest, TraceFileFromTheCommandLineAndOneThatCannotOpen) {
  const std::string file = (home / "trace.log").string();
  ASSERT_EQ(env::ParseCommandLine({"-o", file, "-l", "4"}), 1);
  EXPECT_EQ(PTrace::FileName(), file);
  EXPECT_EQ(PTrace::GetLevel(), 4u);
  PTrace::Close();
  // The start goes on without a trace.
  EXPECT_EQ(env::ParseCommandLine({"--tracefile", (home / "missing" / "trace.log").string()}), 1);
  EXPECT_EQ(PTrace::FileName(), "");
  // Puts the level back so the level 4 set here does not carry into later tests.
  PTrace::SetLevel(0);
}

// With no server option the queue holds the endpoints' 8 default login servers. Any non-empty
// option, such as "anything", leaves just kDevServer.
TEST_F(ServicesTest, LoginServersFromTheEndpoints) {
  env::BuildServices();
  const auto defaults = env::GetEndpoints().loginServers;
  ASSERT_EQ(env::GetServerQueue()->GetSize(), 8);
  EXPECT_EQ(Drain(env::GetServerQueue()), Set(defaults.begin(), defaults.end()));

  env::g_serverOption = "anything";
  env::BuildServices();
  ASSERT_EQ(env::GetServerQueue()->GetSize(), 1);
  EXPECT_EQ(env::GetServerQueue()->Next(), env::kDevServer);
}

TEST_F(ServicesTest, EveryLoginStartsFromFreshServicesAndTheSavedConfiguration) {
  // Releasing before anything is built must do nothing.
  env::ReleaseServices(); // nothing built yet: harmless
  env::BuildServices();
  // These copies keep the first services alive, so the inequality checks after rebuilding cannot
  // pass or fail because a new object reused an old address.
  const auto client = env::g_client;
  const auto requests = env::g_requestQueue;
  const auto responses = env::g_responseQueue;
  const auto phones = env::g_phoneContainer;
  const auto config = env::g_config;
  ASSERT_TRUE(client && requests && responses && phones && config);
  EXPECT_EQ(config->GetPath(), (home / "documents" / "QEL" / "syscfg.ucf").string());
  EXPECT_EQ(client->GetState(), qel::client::IClient::e_clientIdle);
  auto user = std::dynamic_pointer_cast<config::IConfigUser>(config);
  ASSERT_TRUE(user);
  user->SetMainAccount("acme");
  env::g_departments.Add(11, "一组");

  // A handset manager made meanwhile goes with the services.
  env::g_usbPhoneMgr = new USBController::CUsbPhoneMgr(std::make_unique<usbtest::FakeDeviceSource>(),
                                                        (home / "Plugins").string());

  // Release clears every service global, the handset manager included, and writes the
  // configuration file.
  env::ReleaseServices();
  EXPECT_FALSE(env::g_client || env::g_requestQueue || env::g_responseQueue || env::g_phoneContainer ||
               env::g_config || env::g_currentUser || env::g_usbPhoneMgr);
  EXPECT_TRUE(fs::exists(home / "documents" / "QEL" / "syscfg.ucf"));

  env::BuildServices();
  EXPECT_NE(env::g_client, client);
  EXPECT_NE(env::g_requestQueue, requests);
  EXPECT_NE(env::g_responseQueue, responses);
  EXPECT_NE(env::g_phoneContainer, phones);
  EXPECT_NE(env::g_config, config);
  // The rebuilt configuration is loaded from the file just written, so the main account set before
  // the release reads back as "acme".
  EXPECT_EQ(env::g_config->IsLoaded(), 1);
  EXPECT_EQ(std::dynamic_pointer_cast<config::IConfigUser>(env::g_config)->GetMainAccount(), "acme");
  // The transfer groups outlive the services, and keep their first name.
  EXPECT_EQ(env::g_departments.Add(11, "二组"), 0);
  EXPECT_EQ(env::g_departments.GetDepartments().at(11), "一组");
}

// With a plain file where the documents folder should be, QEL cannot be made. Asking twice gives
// "" both times, the configuration gets an empty path, and only one WARN line is traced.
TEST_F(ServicesTest, ADataFolderThatCannotBeMadeWarnsOnceAndNothingIsWritten) {
  // A file where the documents folder should be.
  std::ofstream(home / "documents") << "not a folder";
  PTrace::Capture capture(1);
  EXPECT_EQ(env::GetDataFolder(), "");
  EXPECT_EQ(env::GetDataFolder(), "");
  env::BuildServices();
  ASSERT_TRUE(env::g_config);
  EXPECT_EQ(env::g_config->GetPath(), "");
  env::ReleaseServices();
  const auto lines = capture.Lines();
  // rfind at position 0 tests that the line starts with WARN.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.rfind("WARN", 0) == 0; }),
            1)
      << ::testing::PrintToString(lines);
  EXPECT_TRUE(capture.Contains("cannot make the data folder"));
}

// Both folders end in '/'. Asking for the data folder also creates documents/QEL.
TEST_F(ServicesTest, FoldersEndInASeparator) {
  EXPECT_EQ(env::GetProgramFolder().back(), '/');
  EXPECT_EQ(env::GetDataFolder(), (home / "documents" / "QEL").string() + "/");
  EXPECT_TRUE(fs::is_directory(home / "documents" / "QEL"));
}
