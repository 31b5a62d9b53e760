// A call's two legs end to end on 127.0.0.1: both reach bridge ready through
// the loopback bridge, learn their public addresses from the reflector, tell
// each other their media addresses over the bridge, and exchange enciphered
// media frames over UDP and through the bridge connection.
#include <gtest/gtest.h>

#include "bridge/address_text.h"
#include "bridge_test_util.h"
#include "media/yrtp_socket.h"
#include "media/yrtp_tunnel.h"
#include "peer_bridge/loopback_bridge.h"
#include "peer_bridge/loopback_reflector.h"

using namespace bridgetest;

namespace {

// One party, wired the way the voice session wires its bridge channel and
// media socket: media opens at bridge ready, addresses travel as
// e_sig_yrtpTransport, tunnelled frames arrive as binary blocks.
class CallLeg : public BridgeChannel, public BridgeChannel::BCEventSink, public YRTPSocket::YSEventSink {
public:
  CallLeg(int callerFlag, const IPPort& reflector) : BridgeChannel(callerFlag, this), m_media(this) {
    m_media.SetReflectorAddress(reflector);
    GetEvent().Add(e_read | e_timer);
    GetEvent().Bind(ChannelGroup());
  }
  ~CallLeg() override {
    // Nothing from the bridge may reach the media socket once it closes.
    CloseLookups();
    GetEvent().Unbind();
    m_media.Close();
  }
  int GetBridgeType() const override { return e_interactType_phone; }

  void OnBridgeReady(BridgeChannel*) override {
    m_media.SetCypherKey(GetBridgeKey());
    ASSERT_EQ(m_media.Open(), 1);
    m_media.GetSocket().GetEvent().Add(e_timer);
    SendMediaAddresses();
    ++ready;
  }
  void OnBridgeReleased(BridgeChannel*, int, int) override {
    m_media.Close();
    ++released;
  }
  void OnSignal(YMPHandlerBase* connection, YMPSignal* signal, bool& keep) override {
    if (signal->GetType() != e_sig_yrtpTransport) {
      BridgeChannel::OnSignal(connection, signal, keep);
      return;
    }
    std::string text;
    IPPort address;
    if (signal->GetString(e_ele_wanAddress, text) && ParseAddressText(text, 0, address) == AddressText::e_numeric)
      m_media.SetWanAddress(address);
    const IPPort peer = GetInfo().GetPeerAddress();
    if (peer.GetAddress().IsValid() && peer == GetInfo().GetSelfAddress() &&
        signal->GetString(e_ele_lanAddress, text) && ParseAddressText(text, 0, address) == AddressText::e_numeric)
      m_media.SetLanAddress(address);
    ++addresses;
  }
  void OnBinary(YMPHandlerBase*, const uint8_t* data, size_t length) override {
    if (!YRTPTunnel::Accept(data, length))
      return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tunnelled.emplace_back(data, data + length);
  }
  void OnPublicAddress(const IPPort&, const IPPort&) override { SendMediaAddresses(); }
  void OnMediaData(const uint8_t* data, size_t length) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_media_frames.emplace_back(data, data + length);
  }

  std::vector<PBYTEArray> MediaFrames() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_media_frames;
  }
  std::vector<PBYTEArray> TunnelledFrames() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tunnelled;
  }
  YRTPSocket& Media() { return m_media; }

  std::atomic<int> ready{0};
  std::atomic<int> released{0};
  std::atomic<int> addresses{0};

private:
  void SendMediaAddresses() {
    YMPSignal transport(e_sig_yrtpTransport);
    const IPPort wan = m_media.GetPublicAddress();
    if (wan.GetAddress().IsValid() && wan.GetPort() != 0)
      transport.SetString(e_ele_wanAddress, wan.AsString());
    const IPPort lan(GetLocalAddress().GetAddress(), m_media.GetLocalAddress().GetPort());
    if (lan.GetAddress().IsValid() && lan.GetPort() != 0)
      transport.SetString(e_ele_lanAddress, lan.AsString());
    SendSignal(transport);
  }

  YRTPSocket m_media;
  std::mutex m_mutex;
  std::vector<PBYTEArray> m_media_frames;
  std::vector<PBYTEArray> m_tunnelled;
};

YRTPFrame MakeFrame(uint16_t sequence, uint8_t fill) {
  YRTPFrame frame;
  frame.SetSequence(sequence);
  frame.SetTimestamp(uint32_t(sequence) * 240);
  frame.SetPayloadSize(24);
  std::fill(frame.GetPayload(), frame.GetPayload() + 24, fill);
  return frame;
}

class BridgeCallTest : public BridgeTest {};

TEST_F(BridgeCallTest, TwoPartiesExchangeEncipheredMediaOverUdpAndThroughTheBridge) {
  peer::LoopbackBridge bridge;
  peer::LoopbackReflector reflector;
  ASSERT_TRUE(bridge.Start());
  ASSERT_TRUE(reflector.Start());
  {
    const std::vector<uint8_t> key = YMPCypher::RandomKey(16);
    CallLeg caller(1, reflector.GetAddress()), callee(0, reflector.GetAddress());
    caller.SetBridgeKey(key);
    callee.SetBridgeKey(key);
    YMPSignal description = MakeDescription(bridge.GetAddress().AsString(), YMPCypher::RandomKey(16), key);
    ASSERT_EQ(caller.ConnectBridge(Sig::Bridge(&description)), 1);
    ASSERT_EQ(callee.ConnectBridge(Sig::Bridge(&description)), 1);
    ASSERT_TRUE(Eventually([&] { return caller.ready.load() == 1 && callee.ready.load() == 1; }));

    // Each learns the other's media port: from the first addresses, then
    // again once the reflector has answered.
    auto toward = [](CallLeg& from, CallLeg& to) {
      return from.Media().GetSocket().GetSendAddress().GetPort() == to.Media().GetLocalAddress().GetPort();
    };
    ASSERT_TRUE(Eventually([&] { return toward(caller, callee) && toward(callee, caller); }));
    ASSERT_TRUE(Eventually([&] { return caller.addresses.load() >= 2 && callee.addresses.load() >= 2; }));
    EXPECT_EQ(caller.Media().GetPublicAddress().GetPort(), caller.Media().GetLocalAddress().GetPort());

    // 50 frames each way over UDP, enciphered with the bridge key; the
    // first ones are each source's probation.
    constexpr uint16_t kSent = 50;
    constexpr uint16_t kProbation = YRTPSourceLearner::kProbation - 1;
    for (uint16_t i = 0; i < kSent; ++i) {
      ASSERT_EQ(caller.Media().Send(MakeFrame(i, 0xC0)), 1);
      ASSERT_EQ(callee.Media().Send(MakeFrame(uint16_t(1000 + i), 0xCE)), 1);
    }
    ASSERT_TRUE(Eventually([&] {
      return callee.MediaFrames().size() == kSent - kProbation && caller.MediaFrames().size() == kSent - kProbation;
    }));
    for (uint16_t i = kProbation; i < kSent; ++i) {
      EXPECT_EQ(callee.MediaFrames()[i - kProbation], static_cast<const PBYTEArray&>(MakeFrame(i, 0xC0))) << i;
      EXPECT_EQ(caller.MediaFrames()[i - kProbation],
                static_cast<const PBYTEArray&>(MakeFrame(uint16_t(1000 + i), 0xCE)));
    }

    // The same frames through the bridge connection, under its cipher.
    for (uint16_t i = 0; i < 10; ++i) {
      ASSERT_EQ(YRTPTunnel::Send(caller, MakeFrame(i, 0x7E)), 1);
      ASSERT_EQ(YRTPTunnel::Send(callee, MakeFrame(uint16_t(500 + i), 0x7C)), 1);
    }
    ASSERT_TRUE(caller.SendBinary(YRTPFrame().data(), YRTPFrame::kHeaderSize)); // no payload: not a frame
    ASSERT_TRUE(YRTPTunnel::Send(caller, MakeFrame(10, 0x7E)));
    ASSERT_TRUE(Eventually([&] { return callee.TunnelledFrames().size() == 11 && caller.TunnelledFrames().size() == 10; }));
    for (uint16_t i = 0; i <= 10; ++i)
      EXPECT_EQ(callee.TunnelledFrames()[i], static_cast<const PBYTEArray&>(MakeFrame(i, 0x7E))) << i;
    for (uint16_t i = 0; i < 10; ++i)
      EXPECT_EQ(caller.TunnelledFrames()[i], static_cast<const PBYTEArray&>(MakeFrame(uint16_t(500 + i), 0x7C)));
    EXPECT_EQ(bridge.GetRelayedBinaries(), 22u);

    // The callee hangs up; both media sockets close with the release.
    ASSERT_EQ(callee.Release(e_r_ok, e_actor_self, 1), 1);
    ASSERT_TRUE(Eventually([&] { return caller.released.load() == 1 && callee.released.load() == 1; }));
    EXPECT_FALSE(caller.Media().IsOpen());
    EXPECT_FALSE(callee.Media().IsOpen());
  }
  bridge.Stop();
  reflector.Stop();
}

} // namespace
