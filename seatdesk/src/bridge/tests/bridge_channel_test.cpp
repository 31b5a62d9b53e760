// The bridge channel on 127.0.0.1, against a hand-driven bridge and the
// loopback bridge: what goes on the wire, bridge ready and the switch to the
// bridge key, the connect failures, the setup and idle time-outs on the test
// clock, and the single release.
#include <gtest/gtest.h>

#include "bridge_channel_fixture.h"
#include "peer_bridge/loopback_bridge.h"
#include "runtime/trace.h"

using namespace bridgetest;

namespace {

// Traces the normal connect. The raw peer accepts the keyed connection, and the first signal it
// reads must equal a setup that makeBridgeSetup builds from the same description, plus the
// forwarder flag. The channel then waits in e_bridgeSetupSent until ready arrives.
TEST_F(BridgeChannelTest, ConnectsSendsKeyThenSetupAndWaitsForReady) {
  RawPeer bridge;
  TestChannel& c = Make(1);
  c.SetMark(1);
  auto setup = ConnectRaw(c, bridge);
  ASSERT_TRUE(setup);
  EXPECT_EQ(setup->GetType(), e_sig_bridgeSetup);
  YMPSignal expected;
  YMPSignal description = MakeDescription(bridge.Listener());
  ASSERT_TRUE(BridgeChannel::makeBridgeSetup(expected, Sig::Bridge(&description), 1, 257));
  expected.SetFlag(e_ele_udpForwarderFlag, true); // the mark asks for a forwarder
  EXPECT_EQ(*setup, expected);
  EXPECT_EQ(c.GetBridgeState(), BridgeChannel::e_bridgeSetupSent);
  // The listener port parsed from the description must be the raw peer's own port, so the
  // host:port text was taken exactly as written.
  EXPECT_EQ(c.GetListener().GetPort(), bridge.Port());
}

// With flag 0 and no mark, both flag elements are absent from the setup altogether, which is
// stronger than being present and false.
TEST_F(BridgeChannelTest, WithoutMarkTheSetupAsksForNoForwarder) {
  RawPeer bridge;
  TestChannel& c = Make(0);
  auto setup = ConnectRaw(c, bridge);
  ASSERT_TRUE(setup);
  EXPECT_FALSE(setup->HasElement(e_ele_udpForwarderFlag));
  EXPECT_FALSE(setup->HasElement(e_ele_masterFlag));
}

TEST_F(BridgeChannelTest, ReadyStoresTheBridgeViewAndSwitchesToTheBridgeKey) {
  RawPeer bridge;
  TestChannel& c = Make(1);
  ASSERT_TRUE(ConnectRaw(c, bridge));
  AnswerReady(bridge);
  // Ready is handled on the pump thread, so the test polls. The sink's ready counter is the only
  // sign that the handling has run.
  ASSERT_TRUE(Eventually([&] { return sink.ready.load() == 1; }));
  EXPECT_EQ(c.GetBridgeState(), BridgeChannel::e_bridgeReady);
  EXPECT_EQ(c.GetInfo().GetBridgeName(), "桥一号");
  EXPECT_EQ(c.GetInfo().GetUdpForwarder(), "203.0.113.5:6000;203.0.113.6:6000");
  EXPECT_EQ(c.GetInfo().GetPeerAddress(), IPPort(PIPSocket::Address(198, 51, 100, 1), 4000));
  EXPECT_EQ(c.GetInfo().GetSelfAddress(), IPPort(PIPSocket::Address(198, 51, 100, 2), 4001));

  // Both directions now under the bridge key.
  YMPSignal call(e_sig_callSetup);
  call.SetInt(e_ele_version, 4);
  // AnswerReady has already moved the raw peer to kKey. This callSetup therefore decodes only if
  // the channel switched keys too, and it must show up in Signals equal element by element.
  bridge.SendSignal(call);
  ASSERT_TRUE(Eventually([&] { return c.Signals().size() == 1; }));
  EXPECT_EQ(c.Signals()[0], call);
  // The other direction: the raw peer reads with kKey, so a readable alert shows that outgoing
  // frames also use the bridge key.
  ASSERT_TRUE(c.SendSignal(YMPSignal(e_sig_callAlert)));
  auto alert = bridge.ReadSignal();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->GetType(), e_sig_callAlert);
}

// An empty bridge key turns encryption off only at ready. The cipher is still on while the setup
// goes out, and it goes off once the bare ready has been handled.
TEST_F(BridgeChannelTest, EmptyBridgeKeySwitchesTheCipherOffAtReady) {
  RawPeer bridge;
  TestChannel& c = Make(1);
  c.SetBridgeKey({});
  YMPSignal description = MakeDescription(bridge.Listener());
  ASSERT_EQ(c.ConnectBridge(Sig::Bridge(&description)), 1);
  ASSERT_TRUE(bridge.AcceptKeyed());
  ASSERT_TRUE(bridge.ReadSignal());
  EXPECT_TRUE(c.IsCypherEnabled());
  bridge.SendSignal(YMPSignal(e_sig_bridgeReady));
  // The raw peer drops its cipher at the same point, so the alert read afterwards arrives
  // unencrypted from both ends.
  bridge.Cypher().SetKey({});
  ASSERT_TRUE(Eventually([&] { return sink.ready.load() == 1; }));
  EXPECT_FALSE(c.IsCypherEnabled());
  ASSERT_TRUE(c.SendSignal(YMPSignal(e_sig_callAlert)));
  auto alert = bridge.ReadSignal();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->GetType(), e_sig_callAlert);
}

// Ready addresses given as names are not resolved inline. Ready is reported first, and the self
// address that cannot be parsed stays a default IPPort. The peer address "localhost:4000" fills in
// only when the background lookup answers, which is why a second Eventually is needed.
TEST_F(BridgeChannelTest, AddressNamesInReadyAreResolvedInTheBackground) {
  RawPeer bridge;
  TestChannel& c = Make(0);
  ASSERT_TRUE(ConnectRaw(c, bridge));
  AnswerReady(bridge, "localhost:4000", "not an address:x");
  ASSERT_TRUE(Eventually([&] { return sink.ready.load() == 1; }));
  EXPECT_EQ(c.GetInfo().GetSelfAddress(), IPPort());
  ASSERT_TRUE(Eventually([&] {
    return c.GetInfo().GetPeerAddress() == IPPort(PIPSocket::Address::GetLoopback(), 4000);
  }));
}

// A listener given as a name is resolved before the connect starts. ConnectBridge has already left
// idle when it returns, and the stored listener ends up as loopback with the raw peer's port.
TEST_F(BridgeChannelTest, ListenerNameIsResolvedThenConnected) {
  RawPeer bridge;
  TestChannel& c = Make(1);
  YMPSignal description = MakeDescription("localhost:" + std::to_string(bridge.Port()));
  ASSERT_EQ(c.ConnectBridge(Sig::Bridge(&description)), 1);
  EXPECT_NE(c.GetBridgeState(), BridgeChannel::e_bridgeIdle);
  ASSERT_TRUE(bridge.AcceptKeyed());
  auto setup = bridge.ReadSignal();
  ASSERT_TRUE(setup);
  EXPECT_EQ(setup->GetType(), e_sig_bridgeSetup);
  EXPECT_EQ(c.GetListener(), IPPort(PIPSocket::Address::GetLoopback(), bridge.Port()));
}

// Each listener here is rejected: empty text, a port above 65535, no host, and a port that is not
// a number. ConnectBridge returns 0, the trace quotes the listener, and exactly one
// e_r_invalidAddress release by self follows.
TEST_F(BridgeChannelTest, BadListenersReleaseWith260OnThePumpThread) {
  for (const char* listener : {"", "127.0.0.1:70000", ":1440", "127.0.0.1:port"}) {
    RecordingSink own;
    TestChannel c(1, &own);
    c.SetBridgeKey(kKey);
    PTrace::Capture capture(0);
    YMPSignal description = MakeDescription(listener);
    EXPECT_EQ(c.ConnectBridge(Sig::Bridge(&description)), 0) << listener;
    EXPECT_TRUE(capture.Contains(std::string("ERR\tBridgeChannel invalid bridge listener '") + listener + "'"))
        << listener;
    ASSERT_TRUE(Eventually([&] { return own.ReleaseCount() == 1; })) << listener;
    const auto released = own.Releases()[0];
    EXPECT_EQ(released.reason, e_r_invalidAddress);
    EXPECT_EQ(released.actor, e_actor_self);
    // The sink records which thread delivered each release. A thread other than the test's shows
    // that the release was posted to the pump rather than run inside ConnectBridge.
    EXPECT_NE(released.thread, std::this_thread::get_id());
  }
}

// A listener with no port falls back to kDefaultBridgePort, which the test name puts at 1440.
TEST_F(BridgeChannelTest, ListenerWithoutPortUsesPort1440) {
  TestChannel& c = Make(1);
  YMPSignal description = MakeDescription("127.0.0.1");
  c.ConnectBridge(Sig::Bridge(&description));
  EXPECT_EQ(c.GetListener(), IPPort(PIPSocket::Address::GetLoopback(), BridgeChannel::kDefaultBridgePort));
}

// The port comes from a RawPeer destroyed at the end of the inner block, so nothing listens on it.
// ConnectBridge still returns 1 because the connect did start. The refusal comes later as
// e_r_connectFail, and the state goes back to idle.
TEST_F(BridgeChannelTest, RefusedConnectReleasesWith256) {
  uint16_t closed;
  {
    RawPeer gone;
    closed = gone.Port();
  }
  TestChannel& c = Make(1);
  PTrace::Capture capture(0);
  YMPSignal description = MakeDescription("127.0.0.1:" + std::to_string(closed));
  ASSERT_EQ(c.ConnectBridge(Sig::Bridge(&description)), 1);
  ASSERT_TRUE(Eventually([&] { return sink.ReleaseCount() == 1; }));
  EXPECT_EQ(sink.Releases()[0].reason, e_r_connectFail);
  EXPECT_TRUE(capture.Contains("ERR\tBridgeChannel failed to connect bridge server 127.0.0.1:" +
                               std::to_string(closed)));
  EXPECT_EQ(c.GetBridgeState(), BridgeChannel::e_bridgeIdle);
}

// This description is refused before anything starts: ConnectBridge returns 0 and the channel
// stays idle. Unlike a bad listener, no release is posted.
TEST_F(BridgeChannelTest, BadDescriptionStartsNothing) {
  TestChannel& c = Make(1);
  YMPSignal description = MakeDescription("127.0.0.1:1", std::vector<uint8_t>(4, 0));
  EXPECT_EQ(c.ConnectBridge(Sig::Bridge(&description)), 0);
  EXPECT_EQ(c.GetBridgeState(), BridgeChannel::e_bridgeIdle);
  // A tick neither fails nor releases here. Ending the channel is left to the idle guard checked
  // in a later test.
  ASSERT_TRUE(c.Tick());
  EXPECT_EQ(sink.ReleaseCount(), 0u); // the idle guard ends it later
}

// The setup time-out counts from the connection, on a clock in milliseconds. The 15000 ms before
// ConnectRaw are ignored, 19999 ms after it still pass, and the 20000th ms releases with
// e_r_timeout.
TEST_F(BridgeChannelTest, SilentBridgeIsGivenUp20SecondsAfterTheConnection) {
  RawPeer bridge;
  TestChannel& c = Make(1);
  clock.Advance(15000); // time before the connection does not count
  ASSERT_TRUE(ConnectRaw(c, bridge));
  clock.Advance(19999);
  ASSERT_TRUE(c.Tick());
  EXPECT_EQ(sink.ReleaseCount(), 0u);
  PTrace::Capture capture(0);
  clock.Advance(1);
  ASSERT_TRUE(c.Tick());
  ASSERT_EQ(sink.ReleaseCount(), 1u);
  EXPECT_EQ(sink.Releases()[0].reason, e_r_timeout);
  EXPECT_TRUE(capture.Contains("ERR\tBridgeChannel timeout to setup bridge"));
  // The time-out struck before ready, so the peer sees only the stream close, with no release
  // signal first.
  EXPECT_TRUE(bridge.SeesEnd()); // and nothing was sent first
}

// The idle guard starts at the first Tick, not at construction. The 100000 ms before that tick are
// ignored, 29999 ms after it still pass, and at 30000 ms the guard releases once, as a self
// time-out.
TEST_F(BridgeChannelTest, UnconnectedChannelGivesUp30SecondsAfterItsFirstTick) {
  TestChannel& c = Make(0);
  clock.Advance(100000); // nothing counts before the first tick
  ASSERT_TRUE(c.Tick());
  clock.Advance(29999);
  ASSERT_TRUE(c.Tick());
  EXPECT_EQ(sink.ReleaseCount(), 0u);
  clock.Advance(1);
  ASSERT_TRUE(c.Tick());
  ASSERT_EQ(sink.ReleaseCount(), 1u);
  EXPECT_EQ(sink.Releases()[0].reason, e_r_timeout);
  EXPECT_EQ(sink.Releases()[0].actor, e_actor_self);
  // The guard keeps running in idle, but a released channel stays quiet.
  clock.Advance(60000);
  // Further ticks long after the first release add no second one, because the released flag
  // silences the guard.
  ASSERT_TRUE(c.Tick());
  ASSERT_TRUE(c.Tick());
  EXPECT_EQ(sink.ReleaseCount(), 1u);
}

// A last argument of 0 releases at once. Release returns 1 and the sink hears it on the calling
// thread. Before ready, no release signal goes out and the peer sees only the close. A second
// Release returns 0 because the channel is already released.
TEST_F(BridgeChannelTest, OwnReleaseBeforeReadySendsNothing) {
  RawPeer bridge;
  TestChannel& c = Make(1);
  ASSERT_TRUE(ConnectRaw(c, bridge));
  EXPECT_EQ(c.Release(e_r_interrupted, e_actor_self, 0), 1);
  ASSERT_EQ(sink.ReleaseCount(), 1u);
  EXPECT_EQ(sink.Releases()[0].reason, e_r_interrupted);
  EXPECT_EQ(sink.Releases()[0].thread, std::this_thread::get_id());
  EXPECT_TRUE(bridge.SeesEnd());
  EXPECT_EQ(c.Release(e_r_interrupted, e_actor_self, 0), 0);
}

// After ready, an own release first sends e_sig_release carrying the reason as its result, then
// closes the stream and returns to idle. The info trace names both the actor and the reason.
TEST_F(BridgeChannelTest, OwnReleaseWhenReadySignalsTheReason) {
  RawPeer bridge;
  TestChannel& c = Make(1);
  ASSERT_TRUE(ConnectRaw(c, bridge));
  AnswerReady(bridge);
  ASSERT_TRUE(Eventually([&] { return sink.ready.load() == 1; }));
  PTrace::Capture capture(4);
  EXPECT_EQ(c.Release(e_r_noAnswer, e_actor_self, 0), 1);
  auto release = bridge.ReadSignal();
  ASSERT_TRUE(release);
  EXPECT_EQ(release->GetType(), e_sig_release);
  EXPECT_EQ(Sig::Release(&*release).GetResult(), unsigned(e_r_noAnswer));
  EXPECT_TRUE(bridge.SeesEnd());
  EXPECT_EQ(c.GetBridgeState(), BridgeChannel::e_bridgeIdle);
  EXPECT_TRUE(capture.Contains("INFO\tBridgeChannel release by e_actor_self, reason=e_r_noAnswer"));
}

// A last argument of 1 defers the release to the pump. Both calls return 1, but only the first
// reason and actor are kept: the later e_r_busy by the peer is dropped.
TEST_F(BridgeChannelTest, DeferredReleaseRunsOnThePumpOnceWithTheFirstReason) {
  RawPeer bridge;
  TestChannel& c = Make(1);
  ASSERT_TRUE(ConnectRaw(c, bridge));
  AnswerReady(bridge);
  ASSERT_TRUE(Eventually([&] { return sink.ready.load() == 1; }));
  {
    // Holding the bridge lock keeps the pump from releasing in between.
    std::lock_guard<std::recursive_mutex> hold(c.GetBridgeLock());
    EXPECT_EQ(c.Release(e_r_interrupted, e_actor_self, 1), 1);
    EXPECT_EQ(c.Release(e_r_busy, e_actor_peer, 1), 1); // changes nothing
  }
  // Once the pump has run the deferred release, the bridge gets the first reason, another Release
  // returns 0, and a Tick adds nothing.
  ASSERT_TRUE(Eventually([&] { return sink.ReleaseCount() == 1; }));
  const auto released = sink.Releases()[0];
  EXPECT_EQ(released.reason, e_r_interrupted);
  EXPECT_EQ(released.actor, e_actor_self);
  EXPECT_NE(released.thread, std::this_thread::get_id());
  auto release = bridge.ReadSignal();
  ASSERT_TRUE(release);
  EXPECT_EQ(Sig::Release(&*release).GetResult(), unsigned(e_r_interrupted));
  EXPECT_EQ(c.Release(e_r_interrupted, e_actor_self, 1), 0);
  ASSERT_TRUE(c.Tick());
  EXPECT_EQ(sink.ReleaseCount(), 1u);
}

// A deferred release still pending when ReleaseNow runs decides what is reported. ReleaseNow
// returns 1 and reports synchronously, since the count is read right after the block without
// polling. The reason and actor, however, are those of the pending request, not transportError by
// the peer. The bridge lock is recursive, so ReleaseNow can take it again on this thread.
TEST_F(BridgeChannelTest, PendingDeferredReleaseDecidesTheReason) {
  TestChannel& c = Make(0);
  {
    std::lock_guard<std::recursive_mutex> hold(c.GetBridgeLock());
    ASSERT_EQ(c.Release(e_r_interrupted, e_actor_self, 1), 1);
    // Whatever ends the channel first, the release asked for is the one told.
    EXPECT_EQ(c.ReleaseNow(e_r_transportError, e_actor_peer), 1);
  }
  ASSERT_EQ(sink.ReleaseCount(), 1u);
  EXPECT_EQ(sink.Releases()[0].reason, e_r_interrupted);
  EXPECT_EQ(sink.Releases()[0].actor, e_actor_self);
  ASSERT_TRUE(c.Tick());
  EXPECT_EQ(sink.ReleaseCount(), 1u);
}

// Unlike a refused connect, this connect cannot even start, so ConnectBridge returns 0. It still
// traces the failure and posts an e_r_connectFail release to the pump thread.
TEST_F(BridgeChannelTest, ConnectThatCannotStartReleasesWith256) {
  TestChannel& c = Make(1);
  PTrace::Capture capture(0);
  YMPSignal description = MakeDescription("255.255.255.255:1440");
  EXPECT_EQ(c.ConnectBridge(Sig::Bridge(&description)), 0);
  EXPECT_TRUE(capture.Contains("ERR\tBridgeChannel atempt to connect to bridge server 255.255.255.255:1440 failed!"));
  ASSERT_TRUE(Eventually([&] { return sink.ReleaseCount() == 1; }));
  EXPECT_EQ(sink.Releases()[0].reason, e_r_connectFail);
  EXPECT_NE(sink.Releases()[0].thread, std::this_thread::get_id());
}

// A release from the peer reports its result as the reason. Without a result element, the reason
// becomes e_r_unknownError. The actor is the peer either way, no release goes back to the bridge,
// and a later own Release returns 0 without a second report.
TEST_F(BridgeChannelTest, PeersReleaseIsHeardOnceWithItsReason) {
  struct Case {
    bool withResult;
    int expected;
  };
  for (const Case& k : {Case{true, e_r_busy}, Case{false, e_r_unknownError}}) {
    RawPeer bridge;
    RecordingSink own;
    TestChannel c(0, &own);
    c.SetBridgeKey(kKey);
    ASSERT_TRUE(ConnectRaw(c, bridge));
    AnswerReady(bridge);
    ASSERT_TRUE(Eventually([&] { return own.ready.load() == 1; }));
    YMPSignal release(e_sig_release);
    if (k.withResult)
      Sig::Release(&release).SetResult(unsigned(k.expected));
    bridge.SendSignal(release);
    ASSERT_TRUE(Eventually([&] { return own.ReleaseCount() == 1; }));
    EXPECT_EQ(own.Releases()[0].reason, k.expected);
    EXPECT_EQ(own.Releases()[0].actor, e_actor_peer);
    EXPECT_TRUE(bridge.SeesEnd()); // no release of our own goes back
    EXPECT_EQ(c.Release(e_r_ok, e_actor_self, 0), 0);
    EXPECT_EQ(own.ReleaseCount(), 1u);
  }
}

// A call through the loopback bridge, both legs on the same key.
struct ReadyPair {
  // Brings both legs to bridge ready.
  void Connect() {
    // Start must succeed before the loopback address can be put into the description both legs
    // use.
    ASSERT_TRUE(bridge.Start());
    caller.SetBridgeKey(kKey);
    callee.SetBridgeKey(kKey);
    YMPSignal description = MakeDescription(bridge.GetAddress().AsString());
    ASSERT_EQ(caller.ConnectBridge(Sig::Bridge(&description)), 1);
    ASSERT_EQ(callee.ConnectBridge(Sig::Bridge(&description)), 1);
    ASSERT_TRUE(Eventually([&] { return callerSink.ready.load() == 1 && calleeSink.ready.load() == 1; }));
  }

  peer::LoopbackBridge bridge;
  RecordingSink callerSink, calleeSink;
  // The caller is built with flag 1 and the callee with flag 0: the two sides the loopback bridge
  // pairs.
  TestChannel caller{1, &callerSink}, callee{0, &calleeSink};
};

// Both legs ask for a deferred release at the same moment. Each reports only its own release as
// self, and the peer's release that arrives after it adds nothing, as the extra ticks confirm.
TEST_F(BridgeChannelTest, PeersReleaseAfterOwnReleaseIsNotHeard) {
  ReadyPair pair;
  ASSERT_NO_FATAL_FAILURE(pair.Connect());
  // Both hang up at once: each hears only its own release.
  pair.caller.Release(e_r_interrupted, e_actor_self, 1);
  pair.callee.Release(e_r_interrupted, e_actor_self, 1);
  ASSERT_TRUE(
      Eventually([&] { return pair.callerSink.ReleaseCount() == 1 && pair.calleeSink.ReleaseCount() == 1; }));
  ASSERT_TRUE(pair.caller.Tick());
  ASSERT_TRUE(pair.callee.Tick());
  EXPECT_EQ(pair.callerSink.ReleaseCount(), 1u);
  EXPECT_EQ(pair.calleeSink.ReleaseCount(), 1u);
  pair.bridge.Stop();
}

TEST_F(BridgeChannelTest, LostConnectionAndBadBlocksRelease) {
  struct Case {
    const char* what;
    int reason;
  };
  // A stream closed from the far end gives e_r_transportError, and a frame the channel rejects
  // gives e_r_protocolError. Both are reported as the channel's own release.
  for (const Case& k : {Case{"closed", e_r_transportError}, Case{"bad flag", e_r_protocolError}}) {
    RawPeer bridge;
    RecordingSink own;
    TestChannel c(1, &own);
    c.SetBridgeKey(kKey);
    ASSERT_TRUE(ConnectRaw(c, bridge));
    if (k.reason == e_r_transportError)
      bridge.Close();
    else
      bridge.WriteAll(bridge.Frame(2, {1, 2, 3}));
    ASSERT_TRUE(Eventually([&] { return own.ReleaseCount() == 1; })) << k.what;
    EXPECT_EQ(own.Releases()[0].reason, k.reason) << k.what;
    EXPECT_EQ(own.Releases()[0].actor, e_actor_self) << k.what;
  }
}

// A signal the channel does not expect in e_bridgeSetupSent only produces a warning trace. There
// is no release and no change of state.
TEST_F(BridgeChannelTest, UnexpectedSignalIsOnlyTraced) {
  RawPeer bridge;
  TestChannel& c = Make(1);
  ASSERT_TRUE(ConnectRaw(c, bridge));
  PTrace::Capture capture(1);
  bridge.SendSignal(YMPSignal(e_sig_bridgeInit));
  ASSERT_TRUE(Eventually([&] { return capture.Contains("WARN\tBridgeChannel unexcepted signal type=e_sig_bridgeInit"); }));
  EXPECT_EQ(sink.ReleaseCount(), 0u);
  EXPECT_EQ(c.GetBridgeState(), BridgeChannel::e_bridgeSetupSent);
}

// ---- through the loopback bridge ------------------------------------------------

TEST_F(BridgeChannelTest, LoopbackBridgePairsTheLegsAndRelaysUnderTheBridgeKey) {
  peer::LoopbackBridge::Options options;
  options.name = "loopback-1";
  options.udpForwarder = "127.0.0.1:7000;127.0.0.1:7001";
  // The name and forwarder options are what the loopback bridge puts into its ready, and both are
  // checked on the channels' info below.
  peer::LoopbackBridge bridge(options);
  ASSERT_TRUE(bridge.Start());
  RecordingSink callerSink, calleeSink;
  auto caller = std::make_unique<TestChannel>(1, &callerSink);
  auto callee = std::make_unique<TestChannel>(0, &calleeSink);
  // One fresh random key goes to both legs and into the shared description, so the bridge can pair
  // them.
  const std::vector<uint8_t> key = YMPCypher::RandomKey(13);
  caller->SetBridgeKey(key);
  callee->SetBridgeKey(key);
  YMPSignal description = MakeDescription(bridge.GetAddress().AsString(), kGuid, key);
  // The callee connects alone first. The bridge records its setup but sends no ready until a
  // caller leg arrives.
  ASSERT_EQ(callee->ConnectBridge(Sig::Bridge(&description)), 1);
  ASSERT_TRUE(Eventually([&] { return bridge.GetSetups().size() == 1; }));
  EXPECT_EQ(calleeSink.ready.load(), 0); // alone, the callee waits
  ASSERT_EQ(caller->ConnectBridge(Sig::Bridge(&description)), 1);
  ASSERT_TRUE(Eventually([&] { return callerSink.ready.load() == 1 && calleeSink.ready.load() == 1; }));
  EXPECT_EQ(bridge.GetReadyPairs(), 1);
  EXPECT_EQ(caller->GetInfo().GetBridgeName(), "loopback-1");
  EXPECT_EQ(callee->GetInfo().GetUdpForwarder(), "127.0.0.1:7000;127.0.0.1:7001");
  // Both parties sit behind the same address here.
  EXPECT_EQ(caller->GetInfo().GetPeerAddress(), IPPort(PIPSocket::Address::GetLoopback(), 0));
  EXPECT_EQ(caller->GetInfo().GetSelfAddress(), caller->GetInfo().GetPeerAddress());

  YMPSignal setup(e_sig_callSetup);
  setup.SetInt(e_ele_version, 4);
  ASSERT_TRUE(caller->SendSignal(setup));
  ASSERT_TRUE(Eventually([&] { return callee->Signals().size() == 1; }));
  EXPECT_EQ(callee->Signals()[0], setup);
  const std::vector<uint8_t> blob{0x40, 0, 0, 1, 0, 0, 0, 160, 7, 7};
  // An opaque binary frame from the callee must reach the caller byte for byte, proving relay in
  // the other direction.
  ASSERT_TRUE(callee->SendBinary(blob.data(), blob.size()));
  ASSERT_TRUE(Eventually([&] { return caller->Binaries().size() == 1; }));
  EXPECT_EQ(caller->Binaries()[0], blob);

  // The caller hangs up: the callee hears the peer's reason.
  ASSERT_EQ(caller->Release(e_r_interrupted, e_actor_self, 1), 1);
  ASSERT_TRUE(Eventually([&] { return calleeSink.ReleaseCount() == 1; }));
  EXPECT_EQ(calleeSink.Releases()[0].reason, e_r_interrupted);
  EXPECT_EQ(calleeSink.Releases()[0].actor, e_actor_peer);
  ASSERT_EQ(callerSink.ReleaseCount(), 1u);
  EXPECT_EQ(callerSink.Releases()[0].actor, e_actor_self);
  caller.reset();
  callee.reset();
  bridge.Stop();
}

// Changing one byte of the callee's key makes the two legs' halves not join. The bridge refuses
// the pair once: the caller gets e_r_authFail, the callee sees the release as coming from the
// peer, and neither leg reaches ready.
TEST_F(BridgeChannelTest, LoopbackBridgeRefusesLegsWhoseKeysDoNotJoin) {
  peer::LoopbackBridge bridge;
  ASSERT_TRUE(bridge.Start());
  RecordingSink callerSink, calleeSink;
  TestChannel caller(1, &callerSink), callee(0, &calleeSink);
  YMPSignal good = MakeDescription(bridge.GetAddress().AsString(), kGuid, kKey);
  std::vector<uint8_t> other = kKey;
  other.back() ^= 0xFF; // the callee's half no longer fits
  YMPSignal bad = MakeDescription(bridge.GetAddress().AsString(), kGuid, other);
  ASSERT_EQ(caller.ConnectBridge(Sig::Bridge(&good)), 1);
  ASSERT_EQ(callee.ConnectBridge(Sig::Bridge(&bad)), 1);
  ASSERT_TRUE(Eventually([&] { return callerSink.ReleaseCount() == 1 && calleeSink.ReleaseCount() == 1; }));
  EXPECT_EQ(callerSink.Releases()[0].reason, e_r_authFail);
  EXPECT_EQ(calleeSink.Releases()[0].actor, e_actor_peer);
  EXPECT_EQ(callerSink.ready.load() + calleeSink.ready.load(), 0);
  EXPECT_EQ(bridge.GetRefusals(), 1);
  bridge.Stop();
}

TEST_F(BridgeChannelTest, LoopbackBridgeRefusesTwoLegsOfTheSameSide) {
  // Both halves alike: two legs of one side would join into the whole key.
  const std::vector<uint8_t> key{1, 2, 3, 4, 1, 2, 3, 4};
  // This runs once for each side. Two legs of the same side with this key are both refused with
  // e_r_authFail, and no ready pair forms.
  for (int side : {1, 0}) {
    peer::LoopbackBridge bridge;
    ASSERT_TRUE(bridge.Start());
    RecordingSink firstSink, secondSink;
    TestChannel first(side, &firstSink), second(side, &secondSink);
    YMPSignal description = MakeDescription(bridge.GetAddress().AsString(), kGuid, key);
    ASSERT_EQ(first.ConnectBridge(Sig::Bridge(&description)), 1);
    ASSERT_EQ(second.ConnectBridge(Sig::Bridge(&description)), 1);
    ASSERT_TRUE(Eventually([&] { return firstSink.ReleaseCount() == 1 && secondSink.ReleaseCount() == 1; }))
        << side;
    EXPECT_EQ(firstSink.Releases()[0].reason, e_r_authFail) << side;
    EXPECT_EQ(firstSink.ready.load() + secondSink.ready.load(), 0) << side;
    EXPECT_EQ(bridge.GetReadyPairs(), 0) << side;
    bridge.Stop();
  }
}

// DropAll cuts both ready legs from the bridge side, and each reports its own e_r_transportError.
TEST_F(BridgeChannelTest, BridgeGoingAwayReleasesBothLegsWith257) {
  ReadyPair pair;
  ASSERT_NO_FATAL_FAILURE(pair.Connect());
  pair.bridge.DropAll();
  ASSERT_TRUE(
      Eventually([&] { return pair.callerSink.ReleaseCount() == 1 && pair.calleeSink.ReleaseCount() == 1; }));
  EXPECT_EQ(pair.callerSink.Releases()[0].reason, e_r_transportError);
  EXPECT_EQ(pair.calleeSink.Releases()[0].reason, e_r_transportError);
  pair.bridge.Stop();
}

} // namespace
