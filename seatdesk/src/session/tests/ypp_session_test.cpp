// The voice session against a hand-driven bridge on 127.0.0.1, on the test
// clock: the call signals byte for byte, the filter, the time-outs, answer,
// DTMF, what reaches the owner, and the single release.
#include <gtest/gtest.h>

#include "runtime/trace.h"
#include "session_test_util.h"

using namespace sessiontest;
using peer::RawPeer;

namespace {

using Elements = YMPSignal::Elements;

using YPPSessionTest = SessionTest;

TEST_F(YPPSessionTest, CallingSideSendsTheCallSetupAndFollowsAlertAndConnect) {
  RawPeer bridge;
  YPPSession& s = Make(1);
  EXPECT_EQ(s.GetBridgeType(), 257);
  ASSERT_TRUE(BringReady(bridge));
  auto setup = ReadCallSignal(bridge);
  ASSERT_TRUE(setup);
  // Version 4, type 1, the usable ids once each in the owner's order, and
  // in-band DTMF welcome.
  EXPECT_EQ(setup->GetType(), 0xC00);
  EXPECT_EQ(setup->GetElements(), (Elements{{1, "4"}, {49, "1"}, {59, "14;1"}, {1027, ""}}));
  ASSERT_TRUE(Eventually([&] { return s.GetState() == YPPSession::e_yppCalling; }));

  bridge.SendSignal(CallSignal(e_sig_callAlert, "1;14"));
  ASSERT_TRUE(sink.WaitFor("alerting"));
  EXPECT_EQ(s.GetState(), YPPSession::e_yppAlerting);
  EXPECT_EQ(s.Answer(), 0); // the calling side never answers

  bridge.SendSignal(CallSignal(e_sig_callConnect, "", true, 0));
  ASSERT_TRUE(sink.WaitFor("connected"));
  EXPECT_EQ(s.GetState(), YPPSession::e_yppConnected);
  EXPECT_EQ(sink.Events(), (std::vector<Event>{{"capabilities"}, {"alerting"}, {"connected"}}));
  EXPECT_EQ(s.GetRemoteCallInfo().GetCapabilities().GetList(), (std::vector<unsigned>{1, 20}));
  EXPECT_FALSE(sink.wrongSession.load());
}

TEST_F(YPPSessionTest, CalledSideAlertsAtOnceAndConnectsOnTheTickAfterAnswer) {
  RawPeer bridge;
  YPPSession& s = Make(0);
  EXPECT_EQ(s.Answer(), 0); // not alerting
  ASSERT_TRUE(BringReady(bridge));
  bridge.SendSignal(CallSignal(e_sig_callSetup, "14;1"));
  auto alert = ReadCallSignal(bridge);
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->GetType(), 0xC01);
  EXPECT_EQ(alert->GetElements(), (Elements{{1, "4"}, {59, "14;1"}, {1027, ""}}));
  ASSERT_TRUE(sink.WaitFor("incoming"));
  EXPECT_EQ(s.GetState(), YPPSession::e_yppAlerting);

  // A second setup while alerting is dropped by the filter.
  {
    PTrace::Capture trace(3);
    bridge.SendSignal(CallSignal(e_sig_callSetup, "14;1"));
    ASSERT_TRUE(Eventually([&] { return trace.Contains("INFO\tYPPSession signal e_sig_callSetup is filtered"); }));
  }

  ASSERT_EQ(s.Answer(), 1);
  auto connect = ReadCallSignal(bridge);
  ASSERT_TRUE(connect);
  EXPECT_EQ(connect->GetType(), 0xC02);
  EXPECT_EQ(connect->GetElements(), (Elements{{1027, ""}}));
  EXPECT_EQ(s.IsAnswered(), 1);
  // The state moves on the pump's next tick: until then a second answer
  // is sent again, afterwards it is refused.
  if (s.Answer() == 1) {
    auto again = ReadCallSignal(bridge);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->GetType(), 0xC02);
  } else {
    EXPECT_EQ(s.GetState(), YPPSession::e_yppConnected);
  }
  ASSERT_TRUE(sink.WaitFor("connected"));
  EXPECT_EQ(s.GetState(), YPPSession::e_yppConnected);
  EXPECT_EQ(s.Answer(), 0);
  EXPECT_EQ(sink.Named("connected").size(), 1u);
  // The receive channel opened with the codec both lists share.
  EXPECT_EQ(sink.Events(),
            (std::vector<Event>{{"capabilities"}, {"channelOpened", 20, 0}, {"incoming"}, {"connected"}}));
}

TEST_F(YPPSessionTest, ACallConnectToTheCalledSideIsRefused) {
  RawPeer bridge;
  MakeAlertingCallee(bridge);
  PTrace::Capture trace(1);
  bridge.SendSignal(CallSignal(e_sig_callConnect)); // passes the filter while alerting
  ASSERT_TRUE(Eventually([&] {
    return trace.Contains("WARN\tYPPSession failed to signal type=e_sig_callConnect, peer=127.0.0.1:");
  }));
  EXPECT_EQ(session->GetState(), YPPSession::e_yppAlerting);
  EXPECT_FALSE(sink.Has("connected"));
}

TEST_F(YPPSessionTest, FilterPassesWhatEachStateExpects) {
  using S = YPPSession;
  const int types[] = {e_sig_callSetup, e_sig_callAlert, e_sig_callConnect, e_sig_openChannel, e_sig_closeChannel,
                       e_sig_release,   e_sig_bridgeReady};
  // One row per state, one column per type above.
  const std::pair<S::E_YPPState, std::vector<int>> table[] = {
      {S::e_yppIdle, {1, 0, 0, 0, 0, 1, 0}},      {S::e_yppCalling, {0, 1, 1, 1, 1, 1, 0}},
      {S::e_yppIncoming, {0, 0, 0, 1, 1, 1, 0}},  {S::e_yppAlerting, {0, 0, 1, 1, 1, 1, 0}},
      {S::e_yppConnected, {0, 0, 0, 1, 1, 1, 0}},
  };
  for (const auto& [state, passes] : table) {
    for (size_t i = 0; i < std::size(types); ++i)
      EXPECT_EQ(S::YPPStateMonitor::Passes(state, types[i]), passes[i] != 0) << state << " " << types[i];
    for (int type = e_sig_yrtpReport; type <= e_sig_callIndicator; ++type)
      EXPECT_TRUE(S::YPPStateMonitor::Passes(state, type)) << state << " " << type;
  }
}

// Which deadline ends a call that goes no further, and when.
TEST_F(YPPSessionTest, TimeOutsReleaseTheCall) {
  struct Case {
    const char* name;
    int callerFlag;
    bool alerted;
    uint32_t afterMs; // from bridge ready, or from the alert
    int reason;
    const char* trace;
  };
  const Case cases[] = {
      {"no setup", 0, false, YPPSession::kSetupTimeoutMs, e_r_timeout, "ERR\tYPPSession setup timeout"},
      {"no alert", 1, false, YPPSession::kAlertTimeoutMs, e_r_timeout, "ERR\tYPPSession alert timeout"},
      {"no answer", 1, true, YPPSession::kConnectTimeoutMs, e_r_noAnswer, "ERR\tYPPSession connect timeout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PTrace::Capture trace(4);
    RawPeer bridge;
    if (c.alerted) {
      MakeAlertedCaller(bridge);
      clock.Advance(YPPSession::kAlertTimeoutMs); // the alert timer ran out long ago
    } else {
      Make(c.callerFlag);
      ASSERT_TRUE(BringReady(bridge));
    }
    clock.Advance(c.afterMs - 1 - (c.alerted ? YPPSession::kAlertTimeoutMs : 0));
    ASSERT_TRUE(Tick());
    EXPECT_FALSE(sink.Has("released"));
    clock.Advance(1);
    ASSERT_TRUE(Tick());
    ASSERT_TRUE(sink.WaitFor("released"));
    EXPECT_EQ(sink.Named("released")[0], (Event{"released", c.reason, e_actor_self}));
    EXPECT_TRUE(trace.Contains(c.trace));
    // The bridge hears why.
    std::optional<YMPSignal> release;
    do
      release = ReadCallSignal(bridge);
    while (release && release->GetType() != e_sig_release);
    ASSERT_TRUE(release);
    EXPECT_EQ(Sig::Release(&*release).GetResult(), unsigned(c.reason));
    EXPECT_EQ(session->GetState(), YPPSession::e_yppIdle);
    session.reset();
    sink.Clear();
  }
}

TEST_F(YPPSessionTest, DTMFGoesAsASignalWhenThePeerTakesIt) {
  RawPeer bridge;
  MakeAlertedCaller(bridge, true);
  ASSERT_EQ(session->SendDTMF("12#"), 1);
  auto dtmf = ReadCallSignal(bridge);
  ASSERT_TRUE(dtmf);
  EXPECT_EQ(dtmf->GetType(), 0xC07);
  EXPECT_EQ(dtmf->GetElements(), (Elements{{52, "12#"}}));
  EXPECT_EQ(session->GetInbandDTMF(), "");
}

TEST_F(YPPSessionTest, DTMFIsQueuedAsTonesWhenThePeerDoesNotTakeIt) {
  RawPeer bridge;
  MakeAlertedCaller(bridge, false);
  PTrace::Capture trace(1);
  ASSERT_EQ(session->SendDTMF("12#"), 1);
  ASSERT_EQ(session->SendDTMF("x4D"), 1);
  // The tone generator takes the letter keys in either case.
  ASSERT_EQ(session->SendDTMF("ae1d"), 1);
  EXPECT_EQ(session->GetInbandDTMF(), "12#4Da1d");
  EXPECT_TRUE(trace.Contains("WARN\tYPPSession SendDTMF dropped key 'x'"));
  EXPECT_TRUE(trace.Contains("WARN\tYPPSession SendDTMF dropped key 'e'"));
  EXPECT_FALSE(trace.Contains("dropped key 'a'"));
  // The session's transmitter takes them with its next buffer.
  YPPChannel::Transmitter& transmitter = session->GetChannel().GetTransmitter();
  ASSERT_EQ(transmitter.Open(1), 1);
  std::vector<uint8_t> mic(320);
  ASSERT_EQ(transmitter.Send(pelta::Buffer(mic.data(), 320), nullptr), 1);
  EXPECT_EQ(session->GetInbandDTMF(), "");
  // Nothing went on the wire: the next signal is the release.
  session->SendDTMF("7");
  ASSERT_EQ(session->Release(e_r_ok, e_actor_self, 1), 1);
  auto next = ReadCallSignal(bridge);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->GetType(), e_sig_release);
  ASSERT_TRUE(sink.WaitFor("released"));
  EXPECT_EQ(session->GetInbandDTMF(), ""); // the release empties the queue
}

TEST_F(YPPSessionTest, DTMFIsRefusedBeforeTheCallAllowsIt) {
  RawPeer bridge;
  YPPSession& s = Make(0);
  EXPECT_EQ(s.SendDTMF("1"), 0); // bridge not ready
  MakeAlertingCallee(bridge);
  EXPECT_EQ(session->SendDTMF("1"), 0); // called side, not connected
  ASSERT_EQ(session->Answer(), 1);
  ASSERT_TRUE(sink.WaitFor("connected"));
  EXPECT_EQ(session->SendDTMF(""), 0);
  EXPECT_EQ(session->SendDTMF("1"), 1);
}

TEST_F(YPPSessionTest, InCallSignalsReachTheOwner) {
  RawPeer bridge;
  MakeConnectedCallee(bridge);
  // Before anything is sent: the pump may refuse the bare forward at once.
  PTrace::Capture trace(1);
  YMPSignal limit(e_sig_durationLimit);
  Sig::DurationLimit(&limit).SetTime(0x3C);
  bridge.SendSignal(limit);
  YMPSignal dtmf(e_sig_dtmf);
  Sig::DTMF(&dtmf).SetDataBlockText("5*");
  bridge.SendSignal(dtmf);
  YMPSignal forward(e_sig_forward);
  Sig::Forward(&forward).SetForwardTo(BaseUserInfo(42, "王五", "8001"));
  bridge.SendSignal(forward);
  bridge.SendSignal(YMPSignal(e_sig_forward)); // no record: refused
  YMPSignal report(e_sig_yrtpReport);
  bridge.SendSignal(report);
  ASSERT_TRUE(sink.WaitFor("forward"));
  ASSERT_TRUE(Eventually([&] { return trace.Contains("WARN\tYPPSession failed to signal type=e_sig_forward"); }));
  const std::vector<Event> expected{{"durationLimit", 60}, {"dtmf", 1, 0, "5*"}, {"forward", 42, 0, "王五/8001"}};
  const std::vector<Event> events = sink.Events();
  EXPECT_EQ(std::vector<Event>(events.end() - 3, events.end()), expected);
}

TEST_F(YPPSessionTest, TheFirstValueOfEachRemoteFieldWins) {
  RawPeer bridge;
  Make(0);
  ASSERT_TRUE(BringReady(bridge));
  PTrace::Capture trace(1);
  // No in-band flag yet; a piece that is not hex is skipped, a repeat too.
  YMPSignal setup = CallSignal(e_sig_callSetup, "14;zz;;1;14", false);
  setup.SetInt(e_ele_type, 1);
  bridge.SendSignal(setup);
  ASSERT_TRUE(sink.WaitFor("incoming"));
  YMPSignal indicator = CallSignal(e_sig_callIndicator, "2", true, 5);
  indicator.SetInt(e_ele_type, 7);
  Sig::CallSignal(&indicator).SetSupportRAC(true);
  bridge.SendSignal(indicator);
  ASSERT_TRUE(Eventually([&] { return trace.Contains("WARN\tYPPSession remote capabilityArray already be set"); }));
  const YPPSession::RemoteCallInfo& remote = session->GetRemoteCallInfo();
  EXPECT_EQ(remote.GetVersion(), 4);
  EXPECT_EQ(remote.GetType(), 1);
  EXPECT_EQ(remote.GetAcceptInbandDTMF(), 1); // first carried by the indicator
  EXPECT_EQ(remote.GetSupportRAC(), 1);
  EXPECT_EQ(remote.GetYrtpViaTCP(), 0);
  EXPECT_EQ(remote.GetCapabilities().GetList(), (std::vector<unsigned>{20, 1}));

  // The owner's list is taken once.
  sink.capabilities = {2};
  session->OnBridgeReady(session.get());
  EXPECT_TRUE(trace.Contains("WARN\tYPPSession local capabilityArray already be set"));
  EXPECT_EQ(session->GetLocalCapabilities().GetList(), (std::vector<unsigned>{20, 1}));
}

TEST_F(YPPSessionTest, APeersReleaseIsReportedOnceWithThePeerAsActor) {
  RawPeer bridge;
  MakeConnectedCallee(bridge);
  YMPSignal release(e_sig_release);
  Sig::Release(&release).SetResult(e_r_noAnswer);
  bridge.SendSignal(release);
  ASSERT_TRUE(sink.WaitFor("released"));
  EXPECT_EQ(session->Release(e_r_ok, e_actor_self, 0), 0);
  session.reset();
  EXPECT_EQ(sink.Named("released"), (std::vector<Event>{{"released", e_r_noAnswer, e_actor_peer}}));
}

TEST_F(YPPSessionTest, AnOwnReleaseTellsTheBridgeAndTheOwner) {
  RawPeer bridge;
  MakeConnectedCallee(bridge);
  ASSERT_EQ(session->Release(e_r_ok, e_actor_self, 1), 1);
  auto release = ReadCallSignal(bridge);
  ASSERT_TRUE(release);
  EXPECT_EQ(release->GetType(), e_sig_release);
  EXPECT_EQ(release->GetElements(), (Elements{{11, "1"}}));
  ASSERT_TRUE(sink.WaitFor("released"));
  EXPECT_TRUE(bridge.SeesEnd());
  session.reset();
  EXPECT_EQ(sink.Named("released"), (std::vector<Event>{{"released", e_r_ok, e_actor_self}}));
}

TEST_F(YPPSessionTest, DestructionReleasesWith772AndClosesOpenChannels) {
  RawPeer bridge;
  MakeConnectedCallee(bridge);
  // The receive channel opened with the codec chosen; the transmit one as
  // the peer's openChannel would open it.
  ASSERT_TRUE(session->GetChannel().GetReceiver().IsOpen());
  ASSERT_EQ(session->GetChannel().GetTransmitter().Open(20), 1);
  session.reset();
  auto release = ReadCallSignal(bridge);
  ASSERT_TRUE(release);
  EXPECT_EQ(release->GetType(), e_sig_release);
  EXPECT_EQ(Sig::Release(&*release).GetResult(), 772u);
  std::vector<Event> events = sink.Events();
  ASSERT_GE(events.size(), 3u);
  // Transmit, then receive, then the release, on the destroying thread.
  const std::vector<Event> expected{{"channelClosed", 20, 1}, {"channelClosed", 20, 0}, {"released", 772, 1}};
  EXPECT_EQ(std::vector<Event>(events.end() - 3, events.end()), expected);
  EXPECT_EQ(events.back().thread, std::this_thread::get_id());
}

// The voice session derives from the bridge channel: a lookup of its bridge
// that answers while the session is being destroyed must find it whole.
TEST_F(YPPSessionTest, DestructionWhileTheBridgeIsLookedUpReleasesOnce) {
  RawPeer bridge;
  bridgetest::HeldLookups lookups({{"slow.test", PIPSocket::Address::GetLoopback()}});
  Make(1);
  YMPSignal description = MakeDescription("slow.test:" + std::to_string(bridge.Port()));
  ASSERT_EQ(session->ConnectBridge(Sig::Bridge(&description)), 1);
  ASSERT_TRUE(Eventually([&] { return lookups.Asked().size() == 1; }));
  bridgetest::DestroyWhileLookingUp(session, lookups);
  EXPECT_EQ(lookups.Asked(), std::vector<std::string>{"slow.test"});
  EXPECT_EQ(sink.Named("released"), (std::vector<Event>{{"released", e_r_interrupted, e_actor_self}}));
}

} // namespace
