// Fixtures for the media transport's tests: a blocking UDP peer on
// 127.0.0.1, an owner that records what the media socket reports, and a
// media socket that counts its timer calls so that tests can step it on the
// test clock.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "media/yrtp_socket.h"
#include "network/socket_event_pump_group.h"
#include "network/socket_event_pump_manager.h"
#include "runtime/tick.h"
#include "testsupport/eventually.h"

namespace mediatest {

constexpr int kWaitMs = testsupport::kWaitMs;

inline bool Eventually(const std::function<bool()>& cond) {
  return testsupport::Eventually(cond, std::chrono::milliseconds(kWaitMs));
}

// A plain UDP socket on 127.0.0.1 standing in for the far end.
class RawUdp {
public:
  RawUdp() {
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t size = sizeof addr;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &size);
    m_port = ntohs(addr.sin_port);
  }
  ~RawUdp() { ::close(m_fd); }
  IPPort Address() const { return IPPort(PIPSocket::Address::GetLoopback(), m_port); }

  void SendTo(const IPPort& to, const PBYTEArray& bytes) {
    sockaddr_in addr{};
    to.ToSockAddr(addr);
    // The media socket listens on the any-address: reach it on loopback.
    if (addr.sin_addr.s_addr == 0)
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }
  std::optional<PBYTEArray> Receive(int timeoutMs = kWaitMs) {
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) != 1)
      return std::nullopt;
    PBYTEArray out(70000);
    ssize_t n = ::recv(m_fd, out.data(), out.size(), 0);
    if (n < 0)
      return std::nullopt;
    out.resize(size_t(n));
    return out;
  }
  bool HasData(int ms) {
    pollfd p{m_fd, POLLIN, 0};
    return ::poll(&p, 1, ms) == 1;
  }

private:
  int m_fd = -1;
  uint16_t m_port = 0;
};

class RecordingMediaOwner : public YRTPSocket::YSEventSink {
public:
  void OnPublicAddress(const IPPort& publicAddress, const IPPort& localAddress) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    publics.push_back(publicAddress);
    locals.push_back(localAddress);
  }
  void OnMediaData(const uint8_t* data, size_t length) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    media.emplace_back(data, data + length);
  }
  size_t MediaCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return media.size();
  }
  PBYTEArray MediaAt(size_t i) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return media.at(i);
  }
  std::vector<IPPort> Publics() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return publics;
  }
  std::vector<IPPort> Locals() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return locals;
  }

private:
  std::mutex m_mutex;
  std::vector<PBYTEArray> media;
  std::vector<IPPort> publics;
  std::vector<IPPort> locals;
};

// Counts timer calls: the test clock advances one second, the pump's timer
// pass follows, and the count says when it has run.
class TickingSocket : public YRTPSocket {
public:
  using YRTPSocket::YRTPSocket;
  void OnTimer(SocketBase* socket) override {
    YRTPSocket::OnTimer(socket);
    ++ticks;
  }
  std::atomic<int> ticks{0};
};

// A socket in the "RTP" group that proves the group's pump is running: a
// pump reads the test clock when it starts, so a test that advances the
// clock before that would lose its first timer pass.
class PumpStarter : public SocketBase::EventSink {
public:
  PumpStarter() : m_socket(this) {}
  ~PumpStarter() override { Stop(); }
  bool Start() {
    m_socket.GetEvent().Add(e_read);
    if (!m_socket.Open(IPPort(PIPSocket::Address::GetLoopback(), 0)))
      return false;
    m_socket.GetEvent().Bind(RTPPumpGroup());
    return Poke();
  }
  // Returns once the pump has gone round at least once after the call: a
  // socket bound before it is then served, timer passes included.
  bool Sync() { return Poke() && Poke(); }
  void Stop() {
    m_socket.GetEvent().Unbind();
    m_socket.Close(true);
  }
  void OnRead(SocketBase*, PBYTEArray& scratch) override {
    scratch.resize(std::max<size_t>(scratch.size(), 16));
    size_t n = 16;
    IPPort from;
    m_socket.ReadFrom(scratch.data(), n, from);
    ++m_reads;
  }
  void OnWrite(SocketBase*, PBYTEArray&) override {}
  void OnTimer(SocketBase*) override {}
  void OnOpen(SocketBase*) override {}
  void OnConnect(SocketBase*, int) override {}
  void OnClose(SocketBase*) override {}

private:
  bool Poke() {
    const int before = m_reads.load();
    RawUdp poke;
    poke.SendTo(m_socket.GetLocalAddress(), PBYTEArray{1});
    return Eventually([&] { return m_reads.load() > before; });
  }

  SocketUDP m_socket;
  std::atomic<int> m_reads{0};
};

// Every test runs on the test clock, from no pump manager to none, with the
// "RTP" pump already running; sockets are closed (off their pumps) before
// the manager goes.
class MediaTest : public ::testing::Test {
protected:
  void SetUp() override {
    SocketEventPumpManager::DeleteInstance();
    ASSERT_TRUE(starter.Start());
  }
  void TearDown() override {
    starter.Stop();
    SocketEventPumpManager::DeleteInstance();
  }

  // One second on the test clock and the timer call it brings.
  void Tick(TickingSocket& socket) {
    // Sockets bound just now must have joined the pump before the pass.
    ASSERT_TRUE(starter.Sync());
    int before = socket.ticks.load();
    clock.Advance(1000);
    ASSERT_TRUE(Eventually([&] { return socket.ticks.load() > before; }));
  }

  rt::TestClock clock;
  PumpStarter starter;
};

} // namespace mediatest
