// When a signalling connection counts as lost although bytes still move:
// a peer that trickles a block which never completes (one byte a second
// used to keep a session alive for ever), and a peer that keeps sending
// round-trip probes but never reads the answers (the write queue used to
// grow without end). Both on the test clock against the raw peer.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <thread>

#include "protocol/ymp_enums.h"
#include "runtime/tick.h"
#include "runtime/trace.h"
#include "signalling_test_util.h"

using namespace sigtest;

namespace {

class LivenessTest : public SignallingTest {
protected:
  void TearDown() override {
    handler.GetEvent().Unbind();
    SignallingTest::TearDown();
  }
  void Connect() {
    handler.GetEvent().Add(e_connect);
    handler.GetEvent().Bind(TestGroup());
    ASSERT_TRUE(handler.Connect(peer.Address(), 10000));
    ASSERT_TRUE(peer.AcceptKeyed());
    ASSERT_TRUE(Eventually([&] { return owner.connected.load() == 1; }));
  }
  // At least one timer call on the pump, now (repeated should the pump's
  // own pass absorb the trigger).
  void TickNow() {
    const int before = owner.ticks.load();
    for (int i = 0; i < 100; ++i) {
      handler.GetEvent().Trigger();
      if (testsupport::Eventually([&] { return owner.ticks.load() > before; }, std::chrono::milliseconds(50)))
        return;
    }
    FAIL() << "no timer call";
  }
  void Advance(uint32_t ms) {
    clock.Advance(ms);
    TickNow();
  }
  // The peer sends bytes [from, to) of `wire`; returns once the connection
  // has read them.
  void Trickle(const std::vector<uint8_t>& wire, size_t from, size_t to) {
    peer.WriteAll(std::vector<uint8_t>(wire.begin() + long(from), wire.begin() + long(to)));
    ASSERT_TRUE(Eventually([&] { return handler.GetPartialBlockBytes() == to; }));
  }

  rt::TestClock clock;
  RecordingOwner owner;
  RawPeer peer;
  YMPHandlerBase handler{&owner};
};

TEST_F(LivenessTest, ABlockTrickledByteByByteIsLost100SecondsAfterItsFirstByte) {
  Connect();
  handler.EnableKeepAlive(true);
  Advance(YMPHandlerBase::kKeepAliveProbeMs);
  auto probe = peer.ReadSignal();
  ASSERT_TRUE(probe);
  ASSERT_EQ(probe->GetType(), e_sig_roundTrip);

  // Instead of answering, the peer starts a block and sends one byte of it
  // a second; each byte is "data", which restarts the answer's deadline.
  const auto wire = peer.Frame(YMPHandlerBase::e_blockBinary, std::vector<uint8_t>(300, 7));
  Trickle(wire, 0, 1);
  for (size_t second = 1; second < 100; ++second) {
    Advance(1000);
    Trickle(wire, second, second + 1);
  }
  Advance(999); // 99.999 s after the first byte
  EXPECT_EQ(owner.closed.load(), 0);
  PTrace::Capture capture(4);
  Advance(1);
  ASSERT_TRUE(Eventually([&] { return owner.closed.load() == 1; }));
  EXPECT_TRUE(capture.Contains("INFO\tYMPHandlerBase timeout to complete block"));
  EXPECT_EQ(owner.BinaryCount(), 0u);
  EXPECT_TRUE(Eventually([&] { return handler.GetPartialBlockBytes() == 0; })); // the owner disconnected
}

TEST_F(LivenessTest, EachBlockHasItsOwnWindowAlsoWithoutKeepAlive) {
  Connect();
  ASSERT_FALSE(handler.IsKeepAliveEnabled());
  const std::vector<uint8_t> data{1, 2, 3, 4, 5, 6, 7, 8};
  const auto first = peer.Frame(YMPHandlerBase::e_blockBinary, data);
  // A slow block that completes inside its window is delivered.
  Trickle(first, 0, 3);
  Advance(60000);
  Trickle(first, 3, 6);
  Advance(39999);
  EXPECT_EQ(owner.closed.load(), 0);
  peer.WriteAll(std::vector<uint8_t>(first.begin() + 6, first.end()));
  ASSERT_TRUE(Eventually([&] { return owner.BinaryCount() == 1; }));
  EXPECT_EQ(owner.BinaryAt(0), data);

  // Idle between blocks: no window runs.
  Advance(300000);
  EXPECT_EQ(owner.closed.load(), 0);

  // The next block's window starts with its own first byte.
  const auto second = peer.Frame(YMPHandlerBase::e_blockBinary, data);
  Trickle(second, 0, 1);
  Advance(99999);
  EXPECT_EQ(owner.closed.load(), 0);
  Advance(1);
  ASSERT_TRUE(Eventually([&] { return owner.closed.load() == 1; }));
}

TEST_F(LivenessTest, AStalledBlockIsReportedOnceWhenTheOwnerKeepsTheConnection) {
  owner.disconnectOnClose = false;
  Connect();
  const auto wire = peer.Frame(YMPHandlerBase::e_blockBinary, std::vector<uint8_t>(20, 1));
  Trickle(wire, 0, 2);
  Advance(100000);
  ASSERT_TRUE(Eventually([&] { return owner.closed.load() == 1; }));
  // More of the same block changes nothing: its loss was reported.
  Trickle(wire, 2, 5);
  Advance(100000);
  Advance(100000);
  EXPECT_EQ(owner.closed.load(), 1);
}

TEST_F(LivenessTest, APeerThatProbesButNeverReadsIsLostOnceTheQueueIsFull) {
  owner.disconnectOnClose = false; // to see that the loss is reported once
  Connect();
  constexpr size_t kBound = 16 * 1024;
  handler.SetMaxQueuedBytes(kBound);
  int sendBuffer = 4096;
  ::setsockopt(handler.GetHandle(), SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);

  // Probes by the thousand; the connection answers each, the peer reads none.
  const auto probe = peer.FrameSignal(YMPSignal(e_sig_roundTrip));
  std::vector<uint8_t> burst;
  for (int i = 0; i < 1000; ++i)
    burst.insert(burst.end(), probe.begin(), probe.end());
  size_t maxQueued = 0;
  for (int n = 0; n < 100 && owner.closed.load() == 0; ++n) {
    peer.WriteAll(burst);
    ASSERT_TRUE(Eventually([&] { return !handler.HasPendingData(); }));
    maxQueued = std::max(maxQueued, handler.GetQueuedBytes());
  }
  ASSERT_TRUE(Eventually([&] { return owner.closed.load() == 1; })) << "the answers queued without end";
  EXPECT_LE(maxQueued, kBound);
  EXPECT_EQ(handler.GetQueuedBytes(), 0u);

  // More probes, more timer passes: still one loss.
  for (int n = 0; n < 3; ++n) {
    peer.WriteAll(burst);
    Advance(1000);
  }
  ASSERT_TRUE(Eventually([&] { return !handler.HasPendingData(); }));
  EXPECT_EQ(owner.closed.load(), 1);
  EXPECT_EQ(owner.errors.load(), 0);
}

} // namespace
