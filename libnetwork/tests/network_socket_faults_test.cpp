// Faults of the socket layer, each staged on real sockets over 127.0.0.1:
// a failed flush must report OnClose without the write lock held (another
// thread may close meanwhile); a close owed by a failed write comes on the
// pump's next timer pass even for a socket without timer interest; the
// write queue is bounded in bytes and its overflow is reported once; and a
// datagram socket's Read treats an empty datagram or an ICMP "unreachable"
// as 0 bytes, like ReadFrom.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

#include "net_test_util.h"
#include "network/socket_tcp.h"
#include "network/socket_udp.h"
#include "runtime/tick.h"

namespace {

using nettest::Eventually;
using nettest::RawListener;
using nettest::RecordingSink;

const SocketEventPumpGroup kGroup("faults", 63, 0, 2);
const IPPort kLoopbackAny(PIPSocket::Address::GetLoopback(), 0);

class SocketFaultsTest : public nettest::NetworkTest {};

// A client connected to a raw peer that never reads. Small kernel buffers
// on both sides, so that writes soon stay in the socket's own queue.
struct StalledPair : nettest::ConnectedPair {
  // `onClose` is installed before the pump can call the sink.
  explicit StalledPair(int flags, std::function<void(SocketBase*)> onClose = {})
      : nettest::ConnectedPair(kGroup, flags, [&onClose](nettest::ConnectedPair& pair) {
          int receiveBuffer = 4096;
          ::setsockopt(pair.listener.Fd(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
          pair.sink.onClose = std::move(onClose);
        }) {
    int sendBuffer = 4096;
    ::setsockopt(client->GetHandle(), SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
  }
  // Writes until something stays queued in the socket.
  bool FillQueue() {
    std::vector<uint8_t> chunk(16384, 0x5A);
    for (int i = 0; i < 2000 && client->GetPendingWriteCount() == 0; ++i) {
      size_t length = chunk.size();
      if (!client->Write(chunk.data(), length))
        return false;
    }
    return client->GetPendingWriteCount() > 0;
  }
};

// Whether another thread can take the socket's write lock right now.
bool WriteLockIsFree(SocketTCP& socket) {
  return std::async(std::launch::async, [&] {
           std::unique_lock<std::recursive_mutex> lock(socket.GetWriteMutex(), std::try_to_lock);
           return lock.owns_lock();
         }).get();
}

TEST_F(SocketFaultsTest, FailedFlushReportsCloseWithoutHoldingTheWriteLock) {
  std::atomic<bool> lockFree{false};
  std::atomic<bool> closedMeanwhile{false};
  std::future<void> closer; // outlives the sink call: it may wait for the pump
  std::atomic<bool> sinkDone{false};
  StalledPair pair(e_read, [&](SocketBase* s) {
    auto& socket = static_cast<SocketTCP&>(*s);
    lockFree = WriteLockIsFree(socket);
    // Another thread (an owner's GUI thread, say) closes while the owner
    // is still in OnClose: it needs the write lock.
    closer = std::async(std::launch::async, [&socket] { socket.Close(false); });
    closedMeanwhile = closer.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    sinkDone = true;
  });
  ASSERT_TRUE(pair.FillQueue());
  // Our side of the stream shut: the queue's next send fails with EPIPE on
  // the pump's flush.
  ASSERT_EQ(::shutdown(pair.client->GetHandle(), SHUT_WR), 0);
  ASSERT_TRUE(pair.sink.WaitFor("close"));
  ASSERT_TRUE(Eventually([&] { return sinkDone.load(); }));
  closer.wait();
  EXPECT_TRUE(lockFree.load()) << "OnClose ran under the socket's write lock";
  EXPECT_TRUE(closedMeanwhile.load()) << "a Close on another thread waited for OnClose to return";
  EXPECT_EQ(pair.sink.Count("close"), 1);
  EXPECT_EQ(pair.client->GetPendingWriteCount(), 0u);
  EXPECT_NE(pair.sink.Last("close").tid, PThread::CurrentThreadId());
}

TEST_F(SocketFaultsTest, CloseOwedByAFailedWriteComesOnTheNextTimerPass) {
  rt::TestClock clock;
  // Read interest only and a silent peer: no event of the socket's own
  // would ever carry the owed close.
  StalledPair pair(e_read);
  ASSERT_EQ(::shutdown(pair.client->GetHandle(), SHUT_WR), 0);
  size_t length = 3;
  EXPECT_FALSE(pair.client->Write("abc", length));
  EXPECT_EQ(pair.sink.Count("close"), 0); // never from the writing thread
  EXPECT_TRUE(Eventually([&] {
    clock.Advance(1000);
    return pair.sink.Count("close") == 1;
  }));
  clock.Advance(3000);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(pair.sink.Count("close"), 1); // owed once, delivered once
}

TEST_F(SocketFaultsTest, WriteQueueIsBoundedInBytesAndItsOverflowIsReportedOnce) {
  StalledPair pair(e_read | e_timer);
  EXPECT_EQ(pair.client->GetMaxQueuedBytes(), SocketTCP::kMaxQueuedBytes);
  EXPECT_GE(SocketTCP::kMaxQueuedBytes, size_t(1) << 20); // generous for real traffic
  constexpr size_t kBound = 64 * 1024;
  pair.client->SetMaxQueuedBytes(kBound);

  // A peer that never reads: the writer keeps going until the bound stops it.
  std::vector<uint8_t> chunk(1000, 0x33);
  size_t maxQueued = 0;
  int accepted = 0;
  bool failed = false;
  for (int i = 0; i < 20000 && !failed; ++i) {
    size_t length = chunk.size();
    failed = !pair.client->Write(chunk.data(), length);
    if (!failed) {
      ++accepted;
      EXPECT_EQ(length, chunk.size());
    } else {
      EXPECT_EQ(length, 0u);
    }
    maxQueued = std::max(maxQueued, pair.client->GetQueuedBytes());
  }
  ASSERT_TRUE(failed) << "the queue grew without end";
  EXPECT_LE(maxQueued, kBound);
  EXPECT_GT(accepted, int(kBound / chunk.size()) / 2);
  EXPECT_EQ(pair.client->GetQueuedBytes(), 0u); // the dead connection's queue is dropped
  EXPECT_EQ(pair.client->GetError().GetErrorCode(SocketError::e_write), SocketError::NoMemory);

  // Lost: reported once on the pump thread, not by the writer.
  ASSERT_TRUE(pair.sink.WaitFor("close"));
  EXPECT_NE(pair.sink.Last("close").tid, PThread::CurrentThreadId());
  // Further writes fail without another report.
  for (int i = 0; i < 10; ++i) {
    size_t length = chunk.size();
    EXPECT_FALSE(pair.client->Write(chunk.data(), length));
  }
  const int timers = pair.sink.Count("timer");
  for (int i = 0; i < 3; ++i) {
    pair.client->GetEvent().Trigger();
    ASSERT_TRUE(pair.sink.WaitFor("timer", timers + i + 1));
  }
  EXPECT_EQ(pair.sink.Count("close"), 1);

  // A closed socket starts afresh: the next connection may queue again.
  pair.client->Close(false);
  EXPECT_EQ(pair.client->GetQueuedBytes(), 0u);
  RawListener next;
  pair.client->GetEvent().Add(e_connect);
  ASSERT_TRUE(pair.client->Connect(next.Address(), 10000));
  int nextPeer = next.Accept();
  ASSERT_TRUE(pair.sink.WaitFor("connect", 2));
  size_t length = 5;
  EXPECT_TRUE(pair.client->Write("fresh", length));
  char buffer[8] = {};
  pollfd p{nextPeer, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, nettest::kEventWaitMs), 1);
  EXPECT_EQ(::recv(nextPeer, buffer, sizeof buffer, 0), 5);
  ::close(nextPeer);
}

// A UDP port on 127.0.0.1 where nothing listens.
uint16_t ClosedUdpPort() {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t size = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
  ::close(fd);
  return ntohs(addr.sin_port);
}

bool WaitEvent(int fd, short events, int timeoutMs = nettest::kEventWaitMs) {
  pollfd p{fd, events, 0};
  return ::poll(&p, 1, timeoutMs) == 1;
}

TEST_F(SocketFaultsTest, DatagramReadTakesAnEmptyDatagramAsZeroBytes) {
  SocketUDP a, b;
  ASSERT_TRUE(a.Open(kLoopbackAny));
  ASSERT_TRUE(b.Open(kLoopbackAny));
  size_t length = 0;
  ASSERT_TRUE(a.WriteTo("", length, b.GetLocalAddress()));
  ASSERT_TRUE(WaitEvent(b.GetHandle(), POLLIN));
  char buffer[64];
  length = sizeof buffer;
  EXPECT_TRUE(b.Read(buffer, length)) << "an empty datagram is no close";
  EXPECT_EQ(length, 0u);
  EXPECT_TRUE(b.IsOpen());

  // The next datagram is read as usual.
  length = 4;
  ASSERT_TRUE(a.WriteTo("ping", length, b.GetLocalAddress()));
  ASSERT_TRUE(WaitEvent(b.GetHandle(), POLLIN));
  length = sizeof buffer;
  ASSERT_TRUE(b.Read(buffer, length));
  EXPECT_EQ(std::string(buffer, length), "ping");

  // Nothing waiting: would block, true with 0 bytes.
  length = sizeof buffer;
  EXPECT_TRUE(b.Read(buffer, length));
  EXPECT_EQ(length, 0u);
}

TEST_F(SocketFaultsTest, DatagramReadTakesAnUnreachablePortAsZeroBytes) {
  SocketUDP socket;
  ASSERT_TRUE(socket.Open(kLoopbackAny));
  // A connected datagram socket hears the ICMP "port unreachable" of its
  // earlier datagram as ECONNREFUSED on its next receive.
  sockaddr_in to{};
  IPPort(PIPSocket::Address::GetLoopback(), ClosedUdpPort()).ToSockAddr(to);
  ASSERT_EQ(::connect(socket.GetHandle(), reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  size_t length = 4;
  ASSERT_TRUE(socket.Write("ping", length)); // no send address: the connected path
  ASSERT_TRUE(WaitEvent(socket.GetHandle(), POLLIN));
  char buffer[64];
  length = sizeof buffer;
  EXPECT_TRUE(socket.Read(buffer, length)) << "an unreachable port is no reason to give the socket up";
  EXPECT_EQ(length, 0u);
  EXPECT_TRUE(socket.IsOpen());
}

TEST_F(SocketFaultsTest, StreamReadStillReportsThePeerClosing) {
  RawListener listener;
  SocketTCP client;
  ASSERT_TRUE(client.Connect(listener.Address(), 10000));
  int peer = listener.Accept();
  ASSERT_GE(peer, 0);
  ::close(peer);
  ASSERT_TRUE(WaitEvent(client.GetHandle(), POLLIN));
  char buffer[16];
  size_t length = sizeof buffer;
  EXPECT_FALSE(client.Read(buffer, length));
  EXPECT_EQ(length, 0u);
}

} // namespace
