// The GUI thread and the pump meeting at the bridge lock: the pump holds it
// while it asks the GUI thread for the capabilities, and the GUI thread
// answers, releases or connects at that very moment. Each wait must serve
// the request, and both sides must complete.
#include <gtest/gtest.h>

#include "msgwin/message_window.h"
#include "session_test_util.h"

using namespace sessiontest;
using peer::RawPeer;

namespace {

constexpr unsigned kAskCapabilities = msgwin::kUserMessage + 1;
constexpr int kRuns = 30;

class YPPSessionGuiTest : public SessionTest {
protected:
  void SetUp() override {
    SessionTest::SetUp();
    static const bool registered = msgwin::RegisterWindowClass("YPPSessionGuiTest");
    ASSERT_TRUE(registered || msgwin::IsWindowClassRegistered("YPPSessionGuiTest"));
    window = msgwin::CreateWindow("YPPSessionGuiTest", [this](unsigned message, msgwin::WParam, msgwin::LParam) {
      if (message == kAskCapabilities)
        ++served;
      return msgwin::LResult(1);
    });
    ASSERT_NE(window, 0u);
  }
  void TearDown() override {
    session.reset();
    msgwin::DestroyWindow(window);
    SessionTest::TearDown();
  }

  msgwin::WindowHandle window = 0;
  std::atomic<int> served{0};
};

TEST_F(YPPSessionGuiTest, ARequestSentWhileTheGuiThreadWaitsForTheBridgeLockIsAnswered) {
  enum Action { e_answer, e_releaseDeferred, e_releaseNow, e_actions };
  for (int run = 0; run < kRuns; ++run) {
    const auto action = Action(run % e_actions);
    SCOPED_TRACE(run);
    RawPeer bridge;
    sink.Clear();
    Make(0);
    std::atomic<bool> asking{false};
    sink.onCapabilities = [&] {
      asking = true;
      msgwin::Send(window, kAskCapabilities, 0, 0);
    };
    const int servedBefore = served.load();

    YMPSignal description = MakeDescription(bridge.Listener());
    ASSERT_EQ(session->ConnectBridge(Sig::Bridge(&description)), 1);
    ASSERT_TRUE(bridge.AcceptKeyed());
    ASSERT_TRUE(bridge.ReadSignal());
    bridge.SendSignal(YMPSignal(e_sig_bridgeReady));
    // The pump now holds the bridge lock and waits for this thread.
    ASSERT_TRUE(Eventually([&] { return asking.load(); }));
    switch (action) {
    case e_answer:
      EXPECT_EQ(session->Answer(), 0); // not alerting
      break;
    case e_releaseDeferred:
      EXPECT_EQ(session->Release(e_r_ok, e_actor_self, 1), 1);
      break;
    case e_releaseNow:
      EXPECT_EQ(session->Release(e_r_ok, e_actor_self, 0), 1);
      break;
    case e_actions:
      break;
    }
    EXPECT_EQ(served.load(), servedBefore + 1);
    ASSERT_TRUE(sink.WaitFor("capabilities"));
    if (action != e_answer) {
      ASSERT_TRUE(sink.WaitFor("released"));
    }
    session.reset();
    sink.onCapabilities = nullptr;
  }
}

} // namespace
