// The bridge channel against addresses that name this machine (refused with
// 260) and its name lookups: filtered, one at a time, the newest winning,
// settled before the channel goes.
#include <gtest/gtest.h>

#include "bridge_channel_fixture.h"
#include "runtime/trace.h"

using namespace bridgetest;

namespace {

// Whatever listens on 127.0.0.1 is reached through the any-address too.
TEST_F(BridgeChannelTest, AnyAddressListenerIsRefusedWith260) {
  RawPeer bridge;
  HeldLookups lookups({{"anywhere.test", PIPSocket::Address::GetAny()}});
  lookups.Open();
  const std::string port = std::to_string(bridge.Port());
  struct Case {
    std::string listener;
    int started; // a name starts its lookup first
  };
  for (const Case& k : {Case{"*:" + port, 0}, Case{"0.0.0.0:" + port, 0}, Case{"anywhere.test:" + port, 1}}) {
    RecordingSink own;
    TestChannel c(1, &own);
    c.SetBridgeKey(kKey);
    PTrace::Capture capture(0);
    YMPSignal description = MakeDescription(k.listener);
    EXPECT_EQ(c.ConnectBridge(Sig::Bridge(&description)), k.started) << k.listener;
    ASSERT_TRUE(Eventually([&] { return own.ReleaseCount() == 1; })) << k.listener;
    EXPECT_EQ(own.Releases()[0].reason, e_r_invalidAddress) << k.listener;
    EXPECT_EQ(c.GetBridgeState(), BridgeChannel::e_bridgeIdle) << k.listener;
    EXPECT_TRUE(capture.Contains("ERR\tBridgeChannel invalid bridge listener '")) << k.listener;
  }
}

TEST_F(BridgeChannelTest, ReadyNamingThisMachineIsRefusedWith260) {
  struct Case {
    const char* peer;
    const char* self;
  };
  for (const Case& k : {Case{"*:4000", "198.51.100.2:4001"}, Case{"198.51.100.1:4000", "0.0.0.0"}}) {
    RawPeer bridge;
    RecordingSink own;
    TestChannel c(0, &own);
    c.SetBridgeKey(kKey);
    ASSERT_TRUE(ConnectRaw(c, bridge));
    PTrace::Capture capture(0);
    AnswerReady(bridge, k.peer, k.self);
    ASSERT_TRUE(Eventually([&] { return own.ReleaseCount() == 1; })) << k.peer;
    EXPECT_EQ(own.Releases()[0].reason, e_r_invalidAddress) << k.peer;
    EXPECT_EQ(own.ready.load(), 0) << k.peer;
    EXPECT_TRUE(capture.Contains("ERR\tBridgeChannel invalid bridge address peer='")) << k.peer;
    EXPECT_TRUE(bridge.SeesEnd()) << k.peer;
  }
}

TEST_F(BridgeChannelTest, ReadyAddressNameResolvingToTheAnyAddressReleasesWith260) {
  HeldLookups lookups({{"anywhere.test", PIPSocket::Address::GetAny()}});
  lookups.Open();
  RawPeer bridge;
  TestChannel& c = Make(0);
  ASSERT_TRUE(ConnectRaw(c, bridge));
  AnswerReady(bridge, "anywhere.test:4000");
  ASSERT_TRUE(Eventually([&] { return sink.ReleaseCount() == 1; }));
  EXPECT_EQ(sink.ready.load(), 1);
  EXPECT_EQ(sink.Releases()[0].reason, e_r_invalidAddress);
  EXPECT_EQ(c.GetInfo().GetPeerAddress(), IPPort());
  // Ready by then: the bridge is told why.
  auto release = bridge.ReadSignal();
  ASSERT_TRUE(release);
  EXPECT_EQ(release->GetType(), e_sig_release);
  EXPECT_EQ(Sig::Release(&*release).GetResult(), unsigned(e_r_invalidAddress));
}

TEST_F(BridgeChannelTest, RepeatedReadyIsFilteredAndLooksNothingUp) {
  HeldLookups lookups({{"peer.test", PIPSocket::Address(198, 51, 100, 7)},
                       {"self.test", PIPSocket::Address(198, 51, 100, 8)}});
  RawPeer bridge;
  TestChannel& c = Make(0);
  ASSERT_TRUE(ConnectRaw(c, bridge));
  AnswerReady(bridge, "peer.test:4000", "self.test:4001");
  ASSERT_TRUE(Eventually([&] { return sink.ready.load() == 1; }));
  ASSERT_TRUE(Eventually([&] { return lookups.Asked().size() == 2; }));
  for (int i = 0; i < 20; ++i) {
    YMPSignal again(e_sig_bridgeReady);
    Sig::BridgeReady wrapped(&again);
    wrapped.SetName("again");
    wrapped.SetPeerAddress("peer" + std::to_string(i) + ".test:5000");
    wrapped.SetSelfAddress("self" + std::to_string(i) + ".test:5001");
    bridge.SendSignal(again);
  }
  // Signals are handled in order: once this one is in, so were the repeats.
  bridge.SendSignal(YMPSignal(e_sig_callSetup));
  ASSERT_TRUE(Eventually([&] { return c.Signals().size() == 1; }));
  EXPECT_EQ(sink.ready.load(), 1);
  EXPECT_EQ(c.GetInfo().GetBridgeName(), "桥一号");
  EXPECT_EQ(lookups.Asked().size(), 2u);
  lookups.Open();
  ASSERT_TRUE(Eventually([&] {
    return c.GetInfo().GetPeerAddress() == IPPort(PIPSocket::Address(198, 51, 100, 7), 4000) &&
           c.GetInfo().GetSelfAddress() == IPPort(PIPSocket::Address(198, 51, 100, 8), 4001);
  }));
  EXPECT_EQ(sink.ReleaseCount(), 0u);
}

TEST_F(BridgeChannelTest, ListenerLookupsRunOneAtATimeAndTheNewestWins) {
  RawPeer bridge;
  HeldLookups lookups({{"first.test", PIPSocket::Address(192, 0, 2, 1)},
                       {"second.test", PIPSocket::Address(192, 0, 2, 2)},
                       {"newest.test", PIPSocket::Address::GetLoopback()}});
  TestChannel& c = Make(1);
  const std::string port = ":" + std::to_string(bridge.Port());
  for (const char* name : {"first.test", "second.test", "newest.test"}) {
    YMPSignal description = MakeDescription(name + port);
    ASSERT_EQ(c.ConnectBridge(Sig::Bridge(&description)), 1) << name;
  }
  ASSERT_TRUE(Eventually([&] { return !lookups.Asked().empty(); }));
  lookups.Open();
  // The first answer is overtaken: only the newest name is looked up next,
  // and its address is the one connected to.
  ASSERT_TRUE(bridge.AcceptKeyed());
  EXPECT_EQ(lookups.Asked(), (std::vector<std::string>{"first.test", "newest.test"}));
  EXPECT_EQ(lookups.MaxRunning(), 1);
  EXPECT_EQ(c.GetListener(), IPPort(PIPSocket::Address::GetLoopback(), bridge.Port()));
  EXPECT_EQ(sink.ReleaseCount(), 0u);
}

// A lookup that answers while its channel is being destroyed must find the
// channel whole and report into nothing: destruction settles the lookups
// before any part of the channel goes.
TEST_F(BridgeChannelTest, DestroyedWhileItsListenerIsLookedUp) {
  RawPeer bridge;
  HeldLookups lookups({{"slow.test", PIPSocket::Address::GetLoopback()}});
  TestChannel& c = Make(1);
  YMPSignal description = MakeDescription("slow.test:" + std::to_string(bridge.Port()));
  ASSERT_EQ(c.ConnectBridge(Sig::Bridge(&description)), 1);
  ASSERT_TRUE(Eventually([&] { return lookups.Asked().size() == 1; }));
  DestroyWhileLookingUp(channel, lookups);
  EXPECT_EQ(lookups.Asked(), std::vector<std::string>{"slow.test"});
  EXPECT_EQ(sink.ReleaseCount(), 0u);
}

} // namespace
