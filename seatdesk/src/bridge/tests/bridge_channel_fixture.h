// The bridge channel test fixture: one channel under test against a raw,
// hand-driven bridge on 127.0.0.1.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "bridge_test_util.h"

namespace bridgetest {

class BridgeChannelTest : public BridgeTest {
protected:
  void TearDown() override {
    channel.reset();
    BridgeTest::TearDown();
  }
  TestChannel& Make(int callerFlag) {
    channel = std::make_unique<TestChannel>(callerFlag, &sink);
    channel->SetBridgeKey(kKey);
    return *channel;
  }
  // Connects to the raw bridge and reads the setup off the wire.
  std::optional<YMPSignal> ConnectRaw(TestChannel& c, RawPeer& bridge) {
    YMPSignal description = MakeDescription(bridge.Listener());
    EXPECT_EQ(c.ConnectBridge(Sig::Bridge(&description)), 1);
    if (!bridge.AcceptKeyed())
      return std::nullopt;
    return bridge.ReadSignal();
  }
  // Answers the setup with bridge ready and switches to the bridge key.
  void AnswerReady(RawPeer& bridge, const std::string& peer = "198.51.100.1:4000",
                   const std::string& self = "198.51.100.2:4001") {
    YMPSignal ready(e_sig_bridgeReady);
    Sig::BridgeReady wrapped(&ready);
    wrapped.SetName("桥一号");
    wrapped.SetUdpForwarder("203.0.113.5:6000;203.0.113.6:6000");
    wrapped.SetPeerAddress(peer);
    wrapped.SetSelfAddress(self);
    bridge.SendSignal(ready);
    bridge.Cypher().SetKey(kKey);
  }

  RecordingSink sink;
  std::unique_ptr<TestChannel> channel;
};

} // namespace bridgetest
