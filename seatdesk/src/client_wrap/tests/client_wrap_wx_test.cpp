// The wrapper on the wxWidgets loop: a login against the loopback server is
// delivered by the wx event loop on the GUI thread, the pump's last-guid
// query answered by it, and destruction still reports 772 first.
// Runs under a headless X server.
#include <gtest/gtest.h>

#include <wx/evtloop.h>

#include "msgwin/testing/wx_test_loop.h"
#include "msgwin/wx_loop.h"
#include "protocol/ymp_enums.h"
#include "wrap_test_util.h"

using namespace wraptest;
using msgwin::wxtest::RunWxLoop;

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
  ASSERT_TRUE(RunWxLoop(loop)) << ::testing::PrintToString(sink.Names());
  sink.onEvent = nullptr;
  wrap.reset();
  EXPECT_EQ(sink.Names(), (std::vector<std::string>{"capabilities", "lastGUID", "loginResult", "userInfo", "notify",
                                                    "logout"}));
  EXPECT_EQ(sink.Values("loginResult"), std::vector<int>{1});
  EXPECT_EQ(sink.Values("logout"), std::vector<int>{e_r_interrupted});
  EXPECT_TRUE(sink.AllOn(gui));
}
