// Frames through the bridge connection: the sender drops them while 20
// blocks wait in the connection's write queue, and never sends a frame
// longer than a receiver takes.
#include <gtest/gtest.h>

#include "media/yrtp_tunnel.h"
#include "media_test_util.h"
#include "network/socket_event_pump_group.h"
#include "peer_raw/raw_peer.h"
#include "signalling/ymp_handler.h"

using namespace mediatest;

namespace {

const SocketEventPumpGroup& TunnelGroup() {
  static const SocketEventPumpGroup group("mediatest");
  return group;
}

class QuietOwner : public YMPHandlerBase::YHEventSink {
public:
  void OnSignal(YMPHandlerBase*, YMPSignal*, bool&) override {}
  void OnBinary(YMPHandlerBase*, const uint8_t*, size_t) override {}
  void OnClosed(YMPHandlerBase*) override {}
  void OnError(YMPHandlerBase*) override {}
  bool FilterSignal(YMPHandlerBase*, const YMPSignal&) override { return true; }
  void OnConnected(YMPHandlerBase*, int error) override { connectError = error; }
  void OnTick(YMPHandlerBase*) override {}
  std::atomic<int> connectError{-1};
};

// A bridge connection to a peer that accepts and never reads; it leaves the
// pump before the pump manager goes.
struct DeafLink {
  DeafLink() {
    bridge.GetEvent().Add(e_connect);
    bridge.GetEvent().Bind(TunnelGroup());
  }
  ~DeafLink() { bridge.GetEvent().Unbind(); }
  void Connect() {
    ASSERT_TRUE(bridge.Connect(peer.Address(), 10000));
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(Eventually([&] { return owner.connectError.load() == 0; }));
  }

  peer::RawPeer peer;
  QuietOwner owner;
  YMPHandlerBase bridge{&owner};
};

class MediaTunnelTest : public MediaTest {};

TEST_F(MediaTunnelTest, FramesAreDroppedWhileTwentyBlocksWait) {
  DeafLink link;
  ASSERT_NO_FATAL_FAILURE(link.Connect());
  YMPHandlerBase& bridge = link.bridge;

  // Fill the kernel's buffers until the connection starts queuing.
  const PBYTEArray bulk(YMPHandlerBase::kMaxData, 0x11);
  for (int i = 0; i < 4096 && bridge.GetPendingWriteCount() == 0; ++i)
    ASSERT_TRUE(bridge.SendBinary(bulk.data(), bulk.size()));
  ASSERT_GT(bridge.GetPendingWriteCount(), 0u);

  YRTPFrame frame;
  frame.SetPayloadSize(24);
  int dropped = 0;
  for (int i = 0; i < 40; ++i) {
    const size_t queued = bridge.GetPendingWriteCount();
    const int sent = YRTPTunnel::Send(bridge, frame);
    // Only this loop adds blocks, so below the limit a frame always goes.
    if (queued < YRTPTunnel::kMaxQueuedBlocks) {
      EXPECT_EQ(sent, 1) << i;
    }
    dropped += sent ? 0 : 1;
  }
  EXPECT_GT(dropped, 0);
  EXPECT_LE(bridge.GetPendingWriteCount(), YRTPTunnel::kMaxQueuedBlocks);
}

TEST_F(MediaTunnelTest, OverlongFrameIsNotSent) {
  DeafLink link;
  ASSERT_NO_FATAL_FAILURE(link.Connect());
  YMPHandlerBase& bridge = link.bridge;
  YRTPFrame frame;
  frame.SetPayloadSize(YRTPFrame::kMaxSize - YRTPFrame::kHeaderSize + 1);
  EXPECT_EQ(YRTPTunnel::Send(bridge, frame), 0);
  frame.SetPayloadSize(YRTPFrame::kMaxSize - YRTPFrame::kHeaderSize);
  EXPECT_EQ(YRTPTunnel::Send(bridge, frame), 1);
}

} // namespace
