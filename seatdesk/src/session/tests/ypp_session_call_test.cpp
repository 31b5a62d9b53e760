// Two voice sessions, caller and callee, through the loopback bridge on
// 127.0.0.1: setup, alerting, answer, connected, DTMF both ways and the
// release by either side, each owner hearing its events in order on the
// "ypp" pump thread.
#include <gtest/gtest.h>

#include "network/socket_event_pump_group.h"
#include "peer_bridge/loopback_bridge.h"
#include "protocol/ymp_cypher.h"
#include "session_test_util.h"

using namespace sessiontest;

namespace {

class YPPSessionCallTest : public ::testing::Test {
protected:
  void SetUp() override { SocketEventPumpManager::DeleteInstance(); }
  void TearDown() override {
    caller.reset();
    callee.reset();
    bridge.reset();
    SocketEventPumpManager::DeleteInstance();
  }

  // Both legs connected and alerting, the callee's owner told first.
  void StartCall() {
    bridge = std::make_unique<peer::LoopbackBridge>();
    ASSERT_TRUE(bridge->Start());
    const std::vector<uint8_t> key = YMPCypher::RandomKey(12);
    YMPSignal description = MakeDescription(bridge->GetAddress().AsString(), YMPCypher::RandomKey(16), key);
    caller = std::make_unique<YPPSession>(1, &callerSink, IPPort());
    callee = std::make_unique<YPPSession>(0, &calleeSink, IPPort());
    callerSink.session = caller.get();
    calleeSink.session = callee.get();
    for (YPPSession* s : {caller.get(), callee.get()}) {
      s->SetBridgeKey(key);
      s->SetMark(1);
      s->GetEvent().Bind(YPPSession::PumpGroup());
    }
    ASSERT_EQ(callee->ConnectBridge(Sig::Bridge(&description)), 1);
    ASSERT_EQ(caller->ConnectBridge(Sig::Bridge(&description)), 1);
    ASSERT_TRUE(calleeSink.WaitFor("incoming"));
    ASSERT_TRUE(callerSink.WaitFor("alerting"));
    EXPECT_EQ(callee->GetState(), YPPSession::e_yppAlerting);
    EXPECT_EQ(caller->GetState(), YPPSession::e_yppAlerting);
  }

  void Connect() {
    ASSERT_EQ(callee->Answer(), 1);
    ASSERT_TRUE(calleeSink.WaitFor("connected"));
    ASSERT_TRUE(callerSink.WaitFor("connected"));
  }

  // Every event came from one thread other than the test's.
  static void ExpectOnePumpThread(const RecordingSink& sink) {
    const std::vector<Event> events = sink.Events();
    ASSERT_FALSE(events.empty());
    for (const Event& e : events) {
      EXPECT_NE(e.thread, std::this_thread::get_id()) << e;
      EXPECT_EQ(e.thread, events.front().thread) << e;
    }
  }

  // Every event but the channels' openings and closings.
  static std::vector<Event> CallEvents(const RecordingSink& sink) {
    std::vector<Event> out;
    for (const Event& e : sink.Events())
      if (e.name != "channelOpened" && e.name != "channelClosed")
        out.push_back(e);
    return out;
  }

  rt::TestClock clock; // no deadline runs out meanwhile
  std::unique_ptr<peer::LoopbackBridge> bridge;
  RecordingSink callerSink, calleeSink;
  std::unique_ptr<YPPSession> caller, callee;
};

TEST_F(YPPSessionCallTest, CallRunsFromSetupToConnectAndCarriesDTMFBothWays) {
  StartCall();
  Connect();
  EXPECT_EQ(caller->GetState(), YPPSession::e_yppConnected);
  EXPECT_EQ(callee->GetState(), YPPSession::e_yppConnected);
  // Both announced in-band DTMF acceptance, so keys travel as signals.
  EXPECT_EQ(caller->GetRemoteCallInfo().GetAcceptInbandDTMF(), 1);
  EXPECT_EQ(callee->GetRemoteCallInfo().GetVersion(), 4);
  EXPECT_EQ(callee->GetRemoteCallInfo().GetCapabilities().GetList(), (std::vector<unsigned>{20, 1}));

  ASSERT_EQ(caller->SendDTMF("123#"), 1);
  ASSERT_TRUE(calleeSink.WaitFor("dtmf"));
  ASSERT_EQ(callee->SendDTMF("9"), 1);
  ASSERT_TRUE(callerSink.WaitFor("dtmf"));

  ASSERT_EQ(caller->Release(e_r_ok, e_actor_self, 1), 1);
  ASSERT_TRUE(callerSink.WaitFor("released"));
  ASSERT_TRUE(calleeSink.WaitFor("released"));

  // The channels open and close around the call (their own tests follow the
  // media); the call's own events come in this order.
  EXPECT_EQ(CallEvents(callerSink), (std::vector<Event>{{"capabilities"},
                                                     {"alerting"},
                                                     {"connected"},
                                                     {"dtmf", 1, 0, "9"},
                                                     {"released", e_r_ok, e_actor_self}}));
  EXPECT_EQ(CallEvents(calleeSink), (std::vector<Event>{{"capabilities"},
                                                     {"incoming"},
                                                     {"connected"},
                                                     {"dtmf", 1, 0, "123#"},
                                                     {"released", e_r_ok, e_actor_peer}}));
  ExpectOnePumpThread(callerSink);
  ExpectOnePumpThread(calleeSink);
  EXPECT_FALSE(callerSink.wrongSession.load());
  EXPECT_FALSE(calleeSink.wrongSession.load());
}

TEST_F(YPPSessionCallTest, EitherSideMayHangUp) {
  for (const bool callerHangsUp : {false, true}) {
    SCOPED_TRACE(callerHangsUp ? "caller" : "callee");
    callerSink.Clear();
    calleeSink.Clear();
    StartCall();
    Connect();
    YPPSession& hangsUp = callerHangsUp ? *caller : *callee;
    RecordingSink& own = callerHangsUp ? callerSink : calleeSink;
    RecordingSink& other = callerHangsUp ? calleeSink : callerSink;
    ASSERT_EQ(hangsUp.Release(e_r_interrupted, e_actor_self, 1), 1);
    ASSERT_TRUE(own.WaitFor("released"));
    ASSERT_TRUE(other.WaitFor("released"));
    EXPECT_EQ(own.Named("released"), (std::vector<Event>{{"released", e_r_interrupted, e_actor_self}}));
    EXPECT_EQ(other.Named("released"), (std::vector<Event>{{"released", e_r_interrupted, e_actor_peer}}));
    EXPECT_EQ(caller->GetState(), YPPSession::e_yppIdle);
    EXPECT_EQ(callee->GetState(), YPPSession::e_yppIdle);
    caller.reset();
    callee.reset();
    bridge.reset();
    // Nothing more once released.
    EXPECT_EQ(own.Named("released").size(), 1u);
    EXPECT_EQ(other.Named("released").size(), 1u);
  }
}

} // namespace
