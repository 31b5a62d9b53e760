// Test fixtures for the network library: a sink that records every event
// with its thread, waits on real time for events (never for deadlines), and
// a fixture that tears the pump manager down after each test.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "network/socket_base.h"
#include "network/socket_event_pump.h"
#include "network/socket_event_pump_manager.h"
#include "network/socket_tcp.h"
#include "runtime/thread.h"
#include "testsupport/event_log.h"
#include "testsupport/eventually.h"

namespace nettest {

constexpr int kEventWaitMs = testsupport::kWaitMs;

struct Record {
  std::string name;
  int value = 0; // the error of a connect
  int tid = 0;
};

class RecordingSink : public SocketBase::EventSink {
public:
  // Optional reactions, run inside the sink call on the pump thread.
  std::function<void(SocketBase*, PBYTEArray&)> onRead;
  std::function<void(SocketBase*)> onClose;
  std::function<void(SocketBase*)> onTimer;

  void OnRead(SocketBase* s, PBYTEArray& scratch) override {
    Add("read");
    if (onRead)
      onRead(s, scratch);
  }
  void OnWrite(SocketBase*, PBYTEArray&) override { Add("write"); }
  void OnTimer(SocketBase* s) override {
    Add("timer");
    if (onTimer)
      onTimer(s);
  }
  void OnOpen(SocketBase*) override { Add("open"); }
  void OnConnect(SocketBase*, int error) override { Add("connect", error); }
  void OnClose(SocketBase* s) override {
    Add("close");
    if (onClose)
      onClose(s);
  }

  int Count(const std::string& event) const { return m_log.Count(event); }
  // Waits (real time) until `event` has been seen `count` times.
  bool WaitFor(const std::string& event, int count = 1, int timeoutMs = kEventWaitMs) {
    return m_log.Wait(event, count, timeoutMs);
  }
  std::vector<Record> Records() const { return m_log.Records(); }
  Record Last(const std::string& event) const { return m_log.Last(event); }

private:
  void Add(const std::string& event, int error = 0) { m_log.Add({event, error, PThread::CurrentThreadId()}); }

  testsupport::EventLog<Record> m_log;
};

// Polls `condition` in real time; the tests' only waiting primitive.
inline bool Eventually(const std::function<bool()>& condition, int timeoutMs = kEventWaitMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Waits until the group's first pump runs and serves `count` sockets.
inline bool WaitServed(const SocketEventPumpGroup& group, int count) {
  return Eventually([&] {
    auto pumps = SocketEventPumpManager::Instance().GetPumps(group);
    return !pumps.empty() && pumps[0]->IsRunning() && pumps[0]->GetNIO().GetBoundCount() == count;
  });
}

// A blocking raw listener on 127.0.0.1 with an ephemeral port.
class RawListener {
public:
  explicit RawListener(int backlog = 16) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(m_fd, backlog);
    socklen_t size = sizeof addr;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &size);
    m_port = ntohs(addr.sin_port);
  }
  ~RawListener() { ::close(m_fd); }
  int Accept() { return ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC); }
  uint16_t Port() const { return m_port; }
  IPPort Address() const { return IPPort(PIPSocket::Address::GetLoopback(), m_port); }
  int Fd() const { return m_fd; }

private:
  int m_fd;
  uint16_t m_port;
};

// A port on 127.0.0.1 where nothing listens (bound, then released).
inline uint16_t ClosedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t size = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Every test starts and ends without a pump manager.
class NetworkTest : public ::testing::Test {
protected:
  void SetUp() override { SocketEventPumpManager::DeleteInstance(); }
  void TearDown() override { SocketEventPumpManager::DeleteInstance(); }
};

// A client connected to a raw peer, bound to `group` with `flags`.
// `beforeConnect` runs first, so a test can size buffers or install sink
// reactions before the pump can call the sink.
struct ConnectedPair {
  RawListener listener;
  RecordingSink sink;
  std::unique_ptr<SocketTCP> client;
  int peer = -1;

  ConnectedPair(const SocketEventPumpGroup& group, int flags,
                const std::function<void(ConnectedPair&)>& beforeConnect = {}) {
    if (beforeConnect)
      beforeConnect(*this);
    client = std::make_unique<SocketTCP>(&sink);
    client->GetEvent().Add(flags | e_connect);
    client->GetEvent().Bind(group);
    EXPECT_TRUE(client->Connect(listener.Address(), 10000));
    peer = listener.Accept();
    EXPECT_TRUE(sink.WaitFor("connect"));
    EXPECT_EQ(sink.Last("connect").value, 0);
  }
  ~ConnectedPair() {
    client.reset();
    if (peer >= 0)
      ::close(peer);
  }
};

} // namespace nettest
