// Sockets driven by pumps, on real sockets over 127.0.0.1: connect, accept,
// queued writes, close and reset reporting, connect failure and time-out,
// timer calls, deletion on the pump thread and datagrams.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

#include "net_test_util.h"
#include "network/socket_event_binder.h"
#include "network/socket_tcp.h"
#include "network/socket_udp.h"
#include "runtime/tick.h"
#include "runtime/trace.h"

namespace {

using nettest::Eventually;
using nettest::RawListener;
using nettest::RecordingSink;

const SocketEventPumpGroup kGroup("test", 63, 0, 2);
const IPPort kLoopbackAny(PIPSocket::Address::GetLoopback(), 0);

class SocketTest : public nettest::NetworkTest {};

// A client connected to a raw peer, bound to the test group with `flags`.
// `beforeConnect` installs sink reactions before the pump can call the sink.
struct ConnectedPair : nettest::ConnectedPair {
  explicit ConnectedPair(int flags, const std::function<void(nettest::ConnectedPair&)>& beforeConnect = {})
      : nettest::ConnectedPair(kGroup, flags, beforeConnect) {}
};

bool WaitReadable(int fd, int timeoutMs = nettest::kEventWaitMs) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, timeoutMs) == 1;
}

// A socket in the same pump whose read call holds the pump thread until
// released: the pump is busy elsewhere, as under load, while a test stages
// what its next turn finds.
class PumpHolder {
public:
  explicit PumpHolder(const SocketEventPumpGroup& group) : m_release(m_released.get_future()), m_socket(&m_sink) {
    m_sink.onRead = [this](SocketBase* s, PBYTEArray& scratch) {
      scratch.resize(16);
      size_t length = scratch.size();
      s->Read(scratch.data(), length);
      m_release.wait();
    };
    m_socket.GetEvent().Add(e_read);
    EXPECT_TRUE(m_socket.Open(kLoopbackAny));
    m_socket.GetEvent().Bind(group);
  }
  ~PumpHolder() { Release(); }
  // Returns once the pump thread is held.
  bool Hold() {
    SocketUDP poke;
    poke.Open(kLoopbackAny);
    poke.SetSendAddress(m_socket.GetLocalAddress());
    size_t length = 1;
    return poke.Write("h", length) && m_sink.WaitFor("read");
  }
  void Release() {
    if (!m_releasedOnce.exchange(true))
      m_released.set_value();
  }

private:
  // The socket goes first: its pump may still be returning from the wait.
  RecordingSink m_sink;
  std::promise<void> m_released;
  std::shared_future<void> m_release;
  std::atomic<bool> m_releasedOnce{false};
  SocketUDP m_socket;
};

TEST_F(SocketTest, ListenerAcceptsAndDataFlowsBothWays) {
  RecordingSink listenSink, serverSink, clientSink;
  SocketTCP listener(&listenSink);
  std::unique_ptr<SocketTCP> server;
  std::string received;
  std::mutex receivedMutex;
  listenSink.onRead = [&](SocketBase* s, PBYTEArray&) {
    server = std::make_unique<SocketTCP>(&serverSink);
    server->GetEvent().Add(e_read);
    ASSERT_TRUE(server->Accept(*s));
    server->GetEvent().Bind(kGroup);
  };
  serverSink.onRead = [&](SocketBase* s, PBYTEArray& scratch) {
    scratch.resize(64);
    size_t length = scratch.size();
    if (s->Read(scratch.data(), length) && length) {
      std::lock_guard<std::mutex> lock(receivedMutex);
      received.append(reinterpret_cast<char*>(scratch.data()), length);
    }
  };
  listener.GetEvent().Add(e_read);
  ASSERT_TRUE(listener.Open(kLoopbackAny, 5, true));
  EXPECT_EQ(listenSink.Count("open"), 1);
  listener.GetEvent().Bind(kGroup);

  SocketTCP client(&clientSink);
  client.GetEvent().Add(e_connect | e_read);
  client.GetEvent().Bind(kGroup);
  // On loopback the connect completes at once; with the pump held, what
  // Connect itself leaves behind is seen before the pump reports it.
  PumpHolder holder(kGroup);
  ASSERT_EQ(SocketEventPumpManager::Instance().GetPumps(kGroup).size(), 1u);
  ASSERT_TRUE(holder.Hold());
  ASSERT_TRUE(client.Connect(listener.GetLocalAddress(), 10000));
  EXPECT_EQ(client.GetState(), SocketTCP::e_connecting);
  holder.Release();
  ASSERT_TRUE(clientSink.WaitFor("connect"));
  EXPECT_EQ(clientSink.Last("connect").value, 0);
  EXPECT_EQ(client.GetState(), SocketTCP::e_connected);
  EXPECT_EQ(client.GetEvent().GetFlags() & e_connect, 0);
  EXPECT_NE(clientSink.Last("connect").tid, PThread::CurrentThreadId());

  size_t length = 5;
  ASSERT_TRUE(client.Write("hello", length));
  EXPECT_EQ(length, 5u);
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard<std::mutex> lock(receivedMutex);
    return received == "hello";
  }));
  ASSERT_TRUE(server);
  EXPECT_EQ(server->GetState(), SocketTCP::e_connected);
  EXPECT_EQ(server->GetPeerAddress(), client.GetLocalAddress());
  EXPECT_EQ(clientSink.Count("connect"), 1);
  server.reset();
}

TEST_F(SocketTest, PartialWritesKeepFifoOrderWhileThePeerReadsSlowly) {
  ConnectedPair pair(e_read);
  // Small fixed buffers, so the kernel takes only part of what is written.
  int sendBuffer = 4096, receiveBuffer = 65536;
  ::setsockopt(pair.client->GetHandle(), SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
  ::setsockopt(pair.peer, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);

  constexpr size_t kChunk = 10000, kChunks = 60;
  std::atomic<size_t> readTotal{0};
  std::atomic<bool> orderOk{true};
  std::thread reader([&] {
    uint8_t buffer[4096];
    while (readTotal < kChunk * kChunks) {
      ssize_t n = ::recv(pair.peer, buffer, sizeof buffer, 0);
      if (n <= 0)
        break;
      for (ssize_t i = 0; i < n; ++i)
        if (buffer[i] != uint8_t((readTotal + size_t(i)) % 251))
          orderOk = false;
      readTotal += size_t(n);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });

  size_t maxQueued = 0;
  std::vector<uint8_t> chunk(kChunk);
  for (size_t c = 0; c < kChunks; ++c) {
    for (size_t i = 0; i < kChunk; ++i)
      chunk[i] = uint8_t((c * kChunk + i) % 251);
    size_t length = kChunk;
    ASSERT_TRUE(pair.client->Write(chunk.data(), length));
    EXPECT_EQ(length, kChunk);
    maxQueued = std::max(maxQueued, pair.client->GetPendingWriteCount());
  }
  reader.join();
  EXPECT_EQ(readTotal.load(), kChunk * kChunks);
  EXPECT_TRUE(orderOk.load());
  EXPECT_GT(maxQueued, 1u); // later writes queued behind earlier ones
  EXPECT_TRUE(Eventually([&] {
    return pair.client->GetPendingWriteCount() == 0 && !(pair.client->GetEvent().GetFlags() & e_write);
  }));
  EXPECT_GT(pair.sink.Count("write"), 0); // each flush step is followed by OnWrite
  EXPECT_EQ(pair.sink.Count("close"), 0);
}

TEST_F(SocketTest, ResetPeerGivesOnCloseAndNeverSigpipe) {
  auto oldHandler = std::signal(SIGPIPE, SIG_DFL); // a SIGPIPE would end the test run
  // Timer passes stand still: on real time one due during a stall would
  // bring a timer call, or the owed close before the checks below.
  rt::TestClock clock;
  ConnectedPair pair(e_timer);
  linger hard{1, 0};
  ::setsockopt(pair.peer, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  ::close(pair.peer);
  pair.peer = -1;

  bool failed = false;
  for (int i = 0; i < 200 && !failed; ++i) {
    size_t length = 100;
    failed = !pair.client->Write("0123456789012345678901234567890123456789012345678901234567890123456789"
                                 "012345678901234567890123456789",
                                 length);
    if (!failed)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(failed);
  EXPECT_EQ(pair.sink.Count("close"), 0); // never from the writing thread
  size_t length = 3;
  EXPECT_FALSE(pair.client->Write("abc", length)); // still no signal
  pair.client->GetEvent().Trigger();
  ASSERT_TRUE(pair.sink.WaitFor("close"));
  EXPECT_EQ(pair.sink.Count("timer"), 0); // the close took that event
  EXPECT_NE(pair.sink.Last("close").tid, PThread::CurrentThreadId());
  std::signal(SIGPIPE, oldHandler);
}

TEST_F(SocketTest, OwedCloseComesAfterWaitingDataAndSurvivesInterestChanges) {
  // Outlives the pair, whose pump may still be in a sink call.
  std::mutex receivedMutex;
  std::vector<std::string> received;
  ConnectedPair pair(e_read, [&](nettest::ConnectedPair& p) {
    p.sink.onRead = [&](SocketBase* s, PBYTEArray& scratch) {
      scratch.resize(16);
      size_t length = scratch.size();
      if (s->Read(scratch.data(), length) && length) {
        std::lock_guard<std::mutex> lock(receivedMutex);
        received.emplace_back(reinterpret_cast<char*>(scratch.data()), length);
      }
    };
  });
  // Staged while the pump is held, so no timer pass delivers the close
  // before the data is there.
  PumpHolder holder(kGroup);
  ASSERT_EQ(SocketEventPumpManager::Instance().GetPumps(kGroup).size(), 1u);
  ASSERT_TRUE(holder.Hold());
  pair.client->GetEvent().Apply(e_close, false);
  // Later interest changes must not lose the owed close.
  pair.client->GetEvent().Add(e_timer, false);
  pair.client->GetEvent().Remove(e_timer);
  ASSERT_EQ(::send(pair.peer, "x", 1, MSG_NOSIGNAL), 1);
  holder.Release();
  ASSERT_TRUE(pair.sink.WaitFor("close"));
  // Delivered once: the next data is reported as data.
  ASSERT_EQ(::send(pair.peer, "y", 1, MSG_NOSIGNAL), 1);
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard<std::mutex> lock(receivedMutex);
    return received.size() == 2;
  }));
  std::vector<std::string> order;
  for (auto& r : pair.sink.Records())
    if (r.name == "close" || r.name == "read")
      order.push_back(r.name);
  // What waited when the close was due is read first.
  EXPECT_EQ(order, (std::vector<std::string>{"read", "close", "read"}));
  std::lock_guard<std::mutex> lock(receivedMutex);
  EXPECT_EQ(received, (std::vector<std::string>{"x", "y"}));
}

// Writes small blocks until a write fails; the close is then owed.
bool WriteUntilItFails(SocketTCP& socket) {
  for (int i = 0; i < 2000; ++i) {
    size_t length = 8;
    if (!socket.Write("12345678", length))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST_F(SocketTest, APeersLastMessageIsReadBeforeTheCloseAFailedWriteOwes) {
  auto oldHandler = std::signal(SIGPIPE, SIG_DFL); // a SIGPIPE would end the test run
  const std::string release = "release: the far party hung up";
  // The peer's last message arrives, then its end of the stream, while the
  // pump is busy; our next writes then fail. Both ways a peer ends.
  struct Case {
    const char* name;
    bool reset; // a hard close (RST) rather than an orderly one (FIN)
  };
  for (const Case& c : {Case{"orderly close", false}, Case{"reset", true}}) {
    SCOPED_TRACE(c.name);
    std::mutex receivedMutex;
    std::string received;
    PumpHolder holder(kGroup);
    ConnectedPair pair(e_read, [&](nettest::ConnectedPair& p) {
      p.sink.onRead = [&](SocketBase* s, PBYTEArray& scratch) {
        scratch.resize(8); // less than the message: several reads before the close
        size_t length = scratch.size();
        if (s->Read(scratch.data(), length) && length) {
          std::lock_guard<std::mutex> lock(receivedMutex);
          received.append(reinterpret_cast<char*>(scratch.data()), length);
        }
      };
      // As an owner does: the connection is given up on its close.
      p.sink.onClose = [](SocketBase* s) { s->Close(); };
    });
    ASSERT_EQ(SocketEventPumpManager::Instance().GetPumps(kGroup).size(), 1u);
    ASSERT_TRUE(holder.Hold());
    ASSERT_EQ(::send(pair.peer, release.data(), release.size(), MSG_NOSIGNAL), ssize_t(release.size()));
    if (c.reset) {
      linger hard{1, 0};
      ::setsockopt(pair.peer, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    ::close(pair.peer);
    pair.peer = -1;
    ASSERT_TRUE(WriteUntilItFails(*pair.client));
    ASSERT_TRUE(pair.client->HasPendingData()); // still unread
    holder.Release();

    ASSERT_TRUE(pair.sink.WaitFor("close"));
    std::vector<std::string> order;
    for (auto& r : pair.sink.Records())
      if (r.name == "close" || r.name == "read")
        order.push_back(r.name);
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.back(), "close");
    EXPECT_EQ(pair.sink.Count("close"), 1);
    std::lock_guard<std::mutex> lock(receivedMutex);
    EXPECT_EQ(received, release);
  }
  std::signal(SIGPIPE, oldHandler);
}

TEST_F(SocketTest, APeerThatNeverStopsSendingCannotPutTheOwedCloseOff) {
  auto oldHandler = std::signal(SIGPIPE, SIG_DFL);
  // A sink that takes little per call, against a peer that sends as fast as
  // it can: without a bound the pump would read on and never close.
  ConnectedPair pair(e_read, [](nettest::ConnectedPair& p) {
    p.sink.onRead = [](SocketBase* s, PBYTEArray& scratch) {
      scratch.resize(16);
      size_t length = scratch.size();
      s->Read(scratch.data(), length);
    };
  });
  std::atomic<bool> stop{false};
  std::thread flood([&] {
    std::vector<uint8_t> chunk(65536, 0x42);
    while (!stop.load()) {
      if (::send(pair.peer, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN)
        break;
    }
  });
  ASSERT_TRUE(pair.sink.WaitFor("read", 100));
  // Our side shut for writing: the next write fails and owes the close.
  ASSERT_EQ(::shutdown(pair.client->GetHandle(), SHUT_WR), 0);
  size_t length = 3;
  EXPECT_FALSE(pair.client->Write("abc", length));
  const int readsBefore = pair.sink.Count("read");
  const bool closed = pair.sink.WaitFor("close");
  stop = true;
  flood.join();
  ASSERT_TRUE(closed);
  int readsToClose = -readsBefore;
  for (auto& r : pair.sink.Records()) {
    if (r.name == "close")
      break;
    readsToClose += r.name == "read";
  }
  // The turn that delivers it, and the one that may have been running.
  EXPECT_LE(readsToClose, SocketEventBinder::kMaxReadsBeforeClose + 2);
  EXPECT_EQ(pair.sink.Count("close"), 1);
  std::signal(SIGPIPE, oldHandler);
}

TEST_F(SocketTest, ReadReportsWouldBlockDataAndEndOfStream) {
  RawListener listener;
  SocketTCP client;
  ASSERT_TRUE(client.Connect(listener.Address(), 10000));
  int peer = listener.Accept();
  ASSERT_GE(peer, 0);
  char buffer[16];
  size_t length = sizeof buffer;
  EXPECT_TRUE(client.Read(buffer, length));
  EXPECT_EQ(length, 0u); // would block
  ASSERT_EQ(::send(peer, "abc", 3, MSG_NOSIGNAL), 3);
  ASSERT_TRUE(WaitReadable(client.GetHandle()));
  EXPECT_TRUE(client.HasPendingData());
  length = sizeof buffer;
  EXPECT_TRUE(client.Read(buffer, length));
  EXPECT_EQ(std::string(buffer, length), "abc");
  ::close(peer);
  ASSERT_TRUE(WaitReadable(client.GetHandle()));
  length = sizeof buffer;
  EXPECT_FALSE(client.Read(buffer, length));
  EXPECT_EQ(length, 0u);
}

TEST_F(SocketTest, ConnectToClosedPortFails) {
  RecordingSink sink;
  SocketTCP client(&sink);
  client.GetEvent().Add(e_connect | e_read);
  client.GetEvent().Bind(kGroup);
  IPPort closed(PIPSocket::Address::GetLoopback(), nettest::ClosedPort());
  if (client.Connect(closed, 10000)) {
    ASSERT_TRUE(sink.WaitFor("connect"));
    EXPECT_NE(sink.Last("connect").value, 0);
    EXPECT_NE(client.GetError().GetErrorNumber(SocketError::e_general), 0);
  }
  EXPECT_EQ(client.GetState(), SocketTCP::e_closed);
  EXPECT_FALSE(client.IsOpen());
  EXPECT_EQ(sink.Count("close"), 0);
}

TEST_F(SocketTest, ConnectTimeOutReportsTheTimeOutCategory) {
  rt::TestClock clock;
  // A listener whose accept queue is full drops further SYNs, so the next
  // connect stays pending until its deadline.
  RawListener listener(0);
  std::vector<int> fillers;
  for (int i = 0; i < 8; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    IPPort(listener.Address()).ToSockAddr(addr);
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    fillers.push_back(fd);
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, 200) == 0)
      break; // this one hangs: the queue is full
  }

  RecordingSink sink;
  SocketTCP client(&sink);
  client.GetEvent().Add(e_connect | e_read);
  client.GetEvent().Bind(kGroup);
  ASSERT_TRUE(client.Connect(listener.Address(), 10000));
  ASSERT_TRUE(nettest::WaitServed(kGroup, 1)); // the pump runs with the socket
  clock.Advance(9000);
  EXPECT_FALSE(client.IsConnectTimedOut());
  clock.Advance(1000);
  EXPECT_TRUE(client.IsConnectTimedOut());
  ASSERT_TRUE(sink.WaitFor("connect"));
  EXPECT_EQ(sink.Last("connect").value, SocketError::Timeout);
  EXPECT_EQ(client.GetState(), SocketTCP::e_closed);
  EXPECT_FALSE(client.IsOpen());
  EXPECT_EQ(client.GetError().GetErrorCode(SocketError::e_general), SocketError::Timeout);
  for (int fd : fillers)
    ::close(fd);
}

TEST_F(SocketTest, TimerPassesFollowTheClockAndTriggerIsImmediate) {
  rt::TestClock clock;
  RecordingSink sink;
  SocketUDP socket(&sink);
  socket.GetEvent().Add(e_read | e_timer);
  ASSERT_TRUE(socket.Open(kLoopbackAny));
  socket.GetEvent().Bind(kGroup);
  ASSERT_TRUE(Eventually([&] { return socket.GetEvent().IsBound(); }));

  // The clock stands still: only a trigger can bring a timer call.
  socket.GetEvent().Trigger();
  ASSERT_TRUE(sink.WaitFor("timer", 1));
  EXPECT_NE(sink.Last("timer").tid, PThread::CurrentThreadId());
  for (int i = 2; i <= 4; ++i) {
    clock.Advance(1000);
    ASSERT_TRUE(sink.WaitFor("timer", i));
  }
  socket.GetEvent().Remove(e_timer);
  socket.GetEvent().Trigger(); // without e_timer: nothing
  clock.Advance(1000);
  socket.GetEvent().Add(e_timer);
  socket.GetEvent().Trigger();
  ASSERT_TRUE(sink.WaitFor("timer", 5));
  EXPECT_EQ(sink.Count("read"), 0);
}

// A socket that triggers itself from its own timer pass call: the trigger
// comes after its call in that pass and must bring one more call.
TEST_F(SocketTest, TriggerMadeDuringATimerPassIsNotDiscardedByIt) {
  rt::TestClock clock;
  RecordingSink sink;
  SocketUDP socket(&sink);
  std::atomic<bool> retrigger{false};
  sink.onTimer = [&](SocketBase* s) {
    if (retrigger.exchange(false))
      s->GetEvent().Trigger();
  };
  socket.GetEvent().Add(e_read | e_timer);
  ASSERT_TRUE(socket.Open(kLoopbackAny));
  socket.GetEvent().Bind(kGroup);
  socket.GetEvent().Trigger();
  ASSERT_TRUE(sink.WaitFor("timer", 1));

  retrigger = true;
  clock.Advance(1000);
  ASSERT_TRUE(sink.WaitFor("timer", 3));
}

class TracedUDP : public SocketUDP {
public:
  TracedUDP(EventSink* sink, std::atomic<int>* deletedOn) : SocketUDP(sink), m_deletedOn(deletedOn) {}
  ~TracedUDP() override { *m_deletedOn = PThread::CurrentThreadId(); }

private:
  std::atomic<int>* m_deletedOn;
};

TEST_F(SocketTest, DeleteFlagDeletesTheSocketOnItsPumpThread) {
  rt::TestClock clock;
  RecordingSink sink;
  std::atomic<int> deletedOn{0};
  auto* socket = new TracedUDP(&sink, &deletedOn);
  socket->GetEvent().Add(e_read | e_timer);
  ASSERT_TRUE(socket->Open(kLoopbackAny));
  socket->GetEvent().Bind(kGroup);
  socket->GetEvent().Trigger();
  ASSERT_TRUE(sink.WaitFor("timer"));
  int pumpThread = sink.Last("timer").tid;

  EXPECT_EQ(socket->GetEvent().Add(e_delete), e_delete);
  EXPECT_EQ(socket->GetEvent().Remove(e_delete), e_delete); // cannot be undone
  clock.Advance(1000);
  ASSERT_TRUE(Eventually([&] { return deletedOn.load() != 0; }));
  EXPECT_EQ(deletedOn.load(), pumpThread);
}

TEST_F(SocketTest, DatagramsReachTheSinkWithTheirSender) {
  RecordingSink sinkA, sinkB;
  SocketUDP a(&sinkA), b(&sinkB);
  std::string got;
  IPPort from;
  std::mutex gotMutex;
  sinkB.onRead = [&](SocketBase* s, PBYTEArray& scratch) {
    scratch.resize(1024);
    size_t length = scratch.size();
    IPPort sender;
    if (s->ReadFrom(scratch.data(), length, sender) && length) {
      std::lock_guard<std::mutex> lock(gotMutex);
      got.assign(reinterpret_cast<char*>(scratch.data()), length);
      from = sender;
    }
  };
  ASSERT_TRUE(a.Open(kLoopbackAny));
  b.GetEvent().Add(e_read);
  ASSERT_TRUE(b.Open(kLoopbackAny));
  b.GetEvent().Bind(kGroup);

  a.SetSendAddress(b.GetLocalAddress());
  size_t length = 4;
  ASSERT_TRUE(a.Write("ping", length));
  EXPECT_EQ(length, 4u);
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard<std::mutex> lock(gotMutex);
    return got == "ping";
  }));
  EXPECT_EQ(from, a.GetLocalAddress());

  // Port 0: the plain (connected) path, which an unconnected socket refuses.
  a.SetSendAddress(IPPort(PIPSocket::Address::GetLoopback(), 0));
  length = 4;
  EXPECT_FALSE(a.Write("ping", length));
}

TEST_F(SocketTest, OversizedAndEmptyDatagramsAreDropped) {
  SocketUDP a, b;
  ASSERT_TRUE(a.Open(kLoopbackAny));
  ASSERT_TRUE(b.Open(kLoopbackAny));
  std::string big(2000, 'x');
  size_t length = big.size();
  ASSERT_TRUE(a.WriteTo(big.data(), length, b.GetLocalAddress()));
  ASSERT_TRUE(WaitReadable(b.GetHandle()));
  char buffer[1024];
  length = sizeof buffer;
  IPPort from;
  EXPECT_TRUE(b.ReadFrom(buffer, length, from));
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(b.GetError().GetErrorCode(SocketError::e_read), SocketError::BufferTooSmall);

  length = 0;
  ASSERT_TRUE(a.WriteTo("", length, b.GetLocalAddress()));
  ASSERT_TRUE(WaitReadable(b.GetHandle()));
  length = sizeof buffer;
  EXPECT_TRUE(b.ReadFrom(buffer, length, from)); // an empty datagram is no close
  EXPECT_EQ(length, 0u);
  EXPECT_TRUE(b.IsOpen());
}

// Batches of at most three, in order, with the oversized and the empty
// datagram dropped in place; once all are taken a batch reads none.
TEST_F(SocketTest, DatagramsReadInBatchesInOrder) {
  SocketUDP a, b;
  ASSERT_TRUE(a.Open(kLoopbackAny));
  ASSERT_TRUE(b.Open(kLoopbackAny));
  const std::string sent[] = {"one", std::string(2000, 'x'), "", "four", "five"};
  for (const std::string& datagram : sent) {
    size_t length = datagram.size();
    ASSERT_TRUE(a.WriteTo(datagram.data(), length, b.GetLocalAddress()));
  }
  constexpr size_t kSlot = 1024;
  constexpr int kBatch = 3;
  std::vector<std::string> got;
  uint8_t buffer[kBatch * kSlot];
  size_t lengths[kBatch];
  IPPort from[kBatch];
  ASSERT_TRUE(Eventually([&] {
    int read = 0;
    EXPECT_TRUE(b.ReadFromMany(buffer, kSlot, kBatch, lengths, from, read));
    EXPECT_LE(read, kBatch);
    for (int i = 0; i < read; ++i) {
      got.emplace_back(reinterpret_cast<char*>(buffer) + size_t(i) * kSlot, lengths[i]);
      EXPECT_EQ(from[i], a.GetLocalAddress());
    }
    return got.size() >= 5;
  }));
  EXPECT_EQ(got, (std::vector<std::string>{"one", "", "", "four", "five"}));
  int read = -1;
  EXPECT_TRUE(b.ReadFromMany(buffer, kSlot, kBatch, lengths, from, read));
  EXPECT_EQ(read, 0);
  b.Close(true);
  EXPECT_FALSE(b.ReadFromMany(buffer, kSlot, kBatch, lengths, from, read));
}

TEST_F(SocketTest, CloseThenOpenRestoresTheStoredInterest) {
  RecordingSink sink;
  SocketUDP sender, socket(&sink);
  ASSERT_TRUE(sender.Open(kLoopbackAny));
  socket.GetEvent().Add(e_read);
  ASSERT_TRUE(socket.Open(kLoopbackAny));
  socket.GetEvent().Bind(kGroup);
  socket.Close(true);
  EXPECT_FALSE(socket.IsOpen());
  EXPECT_EQ(socket.GetEvent().GetFlags(), e_read);
  ASSERT_TRUE(socket.Open(kLoopbackAny));
  EXPECT_EQ(sink.Count("open"), 2);
  size_t length = 1;
  ASSERT_TRUE(sender.WriteTo("z", length, socket.GetLocalAddress()));
  EXPECT_TRUE(sink.WaitFor("read"));
}

TEST_F(SocketTest, FailedOptionsWriteTheirErrorLines) {
  PTrace::Capture capture(0);
  SocketTCP closed;
  EXPECT_FALSE(closed.SetNoDelay(true));
  EXPECT_TRUE(capture.Contains("ERR\tSocketTCP setOption(TCP_NODELAY=TRUE) failed: "));
  EXPECT_FALSE(closed.SetLinger(true, 5));
  EXPECT_TRUE(capture.Contains("ERR\tSocketTCP setOption(SO_LINGER) failed: "));
  SocketUDP udp;
  EXPECT_FALSE(udp.SetKeepAlive(true));
  EXPECT_TRUE(capture.Contains("ERR\tSocketUDP setOption(SO_KEEPALIVE) failed: "));
  EXPECT_EQ(closed.GetLocalAddress().AsString(), "*:0");
}

TEST_F(SocketTest, StoppingAPumpDeletesTheSocketsStillBound) {
  PTrace::Capture capture(1);
  RecordingSink sink;
  std::atomic<int> first{0}, second{0};
  auto* a = new TracedUDP(&sink, &first);
  auto* b = new TracedUDP(&sink, &second);
  a->GetEvent().Add(e_read);
  b->GetEvent().Add(e_read);
  ASSERT_TRUE(a->Open(kLoopbackAny));
  SocketEventPumpManager::Bind({a, b}, kGroup);
  SocketEventPumpManager::DeleteInstance();
  EXPECT_NE(first.load(), 0);
  EXPECT_NE(second.load(), 0);
  EXPECT_TRUE(capture.Contains("WARN\tSocketEventNIO 2 mediator(s) still bound"));
  EXPECT_TRUE(capture.Contains("WARN\tSocketEventBinder Delete bound socket"));
}

} // namespace
