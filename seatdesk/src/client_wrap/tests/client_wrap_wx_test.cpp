// The wrapper on the wxWidgets loop: a login against the loopback server is
// delivered by the wx event loop on the GUI thread, the pump's last-guid
// query answered by it, and destruction still reports 772 first.
// Runs under a headless X server.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/timer.h>

#include "msgwin/wx_loop.h"
#include "protocol/ymp_enums.h"
#include "wrap_test_util.h"

using namespace wraptest;

// OpenSSL's per-thread random state, and GTK, GLib and D-Bus process-lifetime
// allocations, are reported by the leak checker; our own code is not covered.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libcrypto.so\n"
         "leak:libdbus-1.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n"
         "leak:libfontconfig.so\n"
         "leak:libpango\n"
         "leak:libcairo.so\n"
         "leak:libatk\n";
}

namespace {

class WxEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "client_wrap_wx_test";
    static char* argv[] = {name, nullptr};
    wxApp::SetInstance(new wxApp);
    ASSERT_TRUE(wxEntryStart(argc, argv)) << "no X display (run under xvfb-run)";
    wxTheApp->CallOnInit();
  }
  void TearDown() override { wxEntryCleanup(); }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new WxEnvironment);

// Runs the wx loop until it is asked to exit or a real-time guard (a hang,
// not a timing check) fires.
bool RunWxLoop(wxGUIEventLoop& loop) {
  bool guardFired = false;
  wxTimer guard;
  guard.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    guardFired = true;
    loop.ScheduleExit();
  });
  guard.StartOnce(20000);
  loop.Run();
  return !guardFired;
}

} // namespace

TEST_F(WrapTest, TheWxLoopDeliversALoginAndOnlineTrafficOnTheGuiThread) {
  auto& server = AddServer();
  wxGUIEventLoop loop;
  msgwin::WxLoopBackend backend;
  MakeWrap();
  sink.onEvent = [&](const Event& e) {
    if (e.name == "userInfo") {
      YMPSignal notify(e_sig_notify);
      notify.SetString(e_ele_content, "通知");
      server.Send(notify);
    }
    if (e.name == "notify")
      loop.ScheduleExit();
  };
  ASSERT_EQ(LoginTo(server), 1);
  ASSERT_TRUE(RunWxLoop(loop));
  sink.onEvent = nullptr;
  wrap.reset();
  EXPECT_EQ(sink.Names(), (std::vector<std::string>{"capabilities", "lastGUID", "loginResult", "userInfo", "notify",
                                                    "logout"}));
  EXPECT_EQ(sink.Values("loginResult"), std::vector<int>{1});
  EXPECT_EQ(sink.Values("logout"), std::vector<int>{e_r_interrupted});
  EXPECT_TRUE(sink.AllOn(gui));
}
