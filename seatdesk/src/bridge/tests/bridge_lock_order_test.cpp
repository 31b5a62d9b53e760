// Lock order between the bridge channel's send mutex and its socket's write
// lock, staged deterministically: the pump's flush of queued data fails and
// the channel releases itself (OnClosed, then the release signal, which
// needs the send mutex) at the very moment another thread, holding the send
// mutex in SendBinary (a voice job's media frame), is about to write (which
// takes the write lock). The socket must not report while it holds its
// write lock, or both threads wait for ever.
#include <gtest/gtest.h>

#include <atomic>
#include <sys/socket.h>
#include <vector>

#include "bridge_test_util.h"
#include "testsupport/lock_staging.h"

using namespace bridgetest;

namespace {

// A channel whose OnClosed, once armed, says that it has been called and
// waits until the other thread is inside its send, before it goes on into
// the bridge's own handling (the release).
class StagedChannel : public TestChannel {
public:
  using TestChannel::TestChannel;
  void OnClosed(YMPHandlerBase* connection) override {
    if (armed.exchange(false)) {
      entered.Set();
      otherThreadWaiting = proceed->Wait();
    }
    TestChannel::OnClosed(connection);
  }
  std::atomic<bool> armed{false};
  testsupport::Latch entered;
  testsupport::Latch* proceed = nullptr;
  std::atomic<bool> otherThreadWaiting{false};
};

class BridgeLockOrderTest : public BridgeTest {
protected:
  void TearDown() override {
    channel.reset();
    BridgeTest::TearDown();
  }
  // A ready bridge that then never reads: what the channel writes soon
  // stays in its queue.
  void MakeReadyChannelToAStalledBridge() {
    channel = std::make_unique<StagedChannel>(1, &sink);
    channel->SetBridgeKey(kKey);
    YMPSignal description = MakeDescription(bridge.Listener());
    ASSERT_EQ(channel->ConnectBridge(Sig::Bridge(&description)), 1);
    ASSERT_TRUE(bridge.AcceptKeyed());
    ASSERT_TRUE(bridge.ReadSignal()); // the setup
    YMPSignal ready(e_sig_bridgeReady);
    Sig::BridgeReady(&ready).SetName("bridge");
    bridge.SendSignal(ready);
    ASSERT_TRUE(Eventually([&] { return sink.ready.load() == 1; }));
    ASSERT_EQ(channel->GetBridgeState(), BridgeChannel::e_bridgeReady);
    int sendBuffer = 4096;
    ::setsockopt(channel->GetHandle(), SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    const std::vector<uint8_t> frame(16000, 0x5A);
    for (int i = 0; i < 2000 && channel->GetPendingWriteCount() == 0; ++i)
      ASSERT_TRUE(channel->SendBinary(frame.data(), frame.size()));
    ASSERT_GT(channel->GetPendingWriteCount(), 0u);
  }

  RecordingSink sink;
  RawPeer bridge;
  std::unique_ptr<StagedChannel> channel;
};

TEST_F(BridgeLockOrderTest, MediaSentWhileTheFlushFailureReleasesTheChannel) {
  MakeReadyChannelToAStalledBridge();
  testsupport::WriteLockStage stage(*channel, "Write");
  channel->proceed = &stage.reached;
  channel->armed = true;
  // The pump's next flush fails: our side of the stream is shut.
  ASSERT_EQ(::shutdown(channel->GetHandle(), SHUT_WR), 0);
  ASSERT_TRUE(channel->entered.Wait());
  // A voice job sends a frame now: send mutex, then the socket's write.
  testsupport::MustReturn("SendBinary", [&] {
    stage.WatchThisThread();
    const uint8_t frame[24] = {};
    channel->SendBinary(frame, sizeof frame);
  });
  EXPECT_TRUE(stage.reached.IsSet());
  ASSERT_TRUE(Eventually([&] { return channel->otherThreadWaiting.load(); }));
  // The loss releases the channel once, as its own transport error.
  ASSERT_TRUE(Eventually([&] { return sink.ReleaseCount() == 1; }));
  auto releases = sink.Releases();
  EXPECT_EQ(releases[0].reason, e_r_transportError);
  EXPECT_EQ(releases[0].actor, e_actor_self);
  EXPECT_TRUE(channel->IsReleased());
  EXPECT_EQ(channel->GetBridgeState(), BridgeChannel::e_bridgeIdle);
}

TEST_F(BridgeLockOrderTest, ASignalSentWhileTheFlushFailureReleasesTheChannel) {
  MakeReadyChannelToAStalledBridge();
  testsupport::WriteLockStage stage(*channel, "Write");
  channel->proceed = &stage.reached;
  channel->armed = true;
  ASSERT_EQ(::shutdown(channel->GetHandle(), SHUT_WR), 0);
  ASSERT_TRUE(channel->entered.Wait());
  // The GUI thread sends a signal (a DTMF digit, say) at that moment.
  testsupport::MustReturn("SendSignal", [&] {
    stage.WatchThisThread();
    YMPSignal dtmf(e_sig_dtmf);
    channel->SendSignal(dtmf);
  });
  EXPECT_TRUE(stage.reached.IsSet());
  ASSERT_TRUE(Eventually([&] { return sink.ReleaseCount() == 1; }));
  EXPECT_EQ(sink.Releases()[0].reason, e_r_transportError);
}

} // namespace
