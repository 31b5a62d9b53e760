// Fixtures for the bridge channel's tests: a hand-driven bridge on
// 127.0.0.1 that speaks the block format itself, a sink that records what
// the channel reports and on which thread, a concrete channel like the voice
// session (reading and ticking from the start) and bridge descriptions.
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
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge_channel.h"
#include "network/socket_event_pump_group.h"
#include "network/socket_event_pump_manager.h"
#include "protocol/sig_wrappers.h"
#include "protocol/ymp_cypher.h"
#include "protocol/ymp_enums.h"
#include "runtime/tick.h"
#include "testsupport/eventually.h"

namespace bridgetest {

constexpr int kWaitMs = 5000;

inline bool Eventually(const std::function<bool()>& cond, int ms = kWaitMs) {
  return testsupport::Eventually(cond, std::chrono::milliseconds(ms));
}

inline const SocketEventPumpGroup& ChannelGroup() {
  static const SocketEventPumpGroup group("bridgetest");
  return group;
}

const std::vector<uint8_t> kGuid{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
const std::vector<uint8_t> kKey{1, 2, 3, 4, 5, 6, 7, 8, 9};

// The call body's bridge description.
inline YMPSignal MakeDescription(const std::string& listener, const std::vector<uint8_t>& guid = kGuid,
                                 const std::vector<uint8_t>& key = kKey) {
  YMPSignal description(e_sig_bridge);
  Sig::Bridge wrapped(&description);
  wrapped.SetGUID(guid);
  wrapped.SetKey(key);
  wrapped.SetBridgeListener(listener);
  return description;
}

// One accepted connection, blocking; the block format by hand.
class RawBridge {
public:
  RawBridge() {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(m_listen, 4);
    socklen_t size = sizeof addr;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &size);
    m_port = ntohs(addr.sin_port);
  }
  ~RawBridge() {
    Close();
    ::close(m_listen);
  }
  std::string Listener() const { return "127.0.0.1:" + std::to_string(m_port); }
  uint16_t Port() const { return m_port; }

  // Accepts, reads the connection key and keys the cipher with it.
  bool AcceptKeyed() {
    pollfd p{m_listen, POLLIN, 0};
    if (::poll(&p, 1, kWaitMs) != 1)
      return false;
    m_fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (m_fd < 0)
      return false;
    auto key = ReadExact(BridgeChannel::kConnectionKeySize);
    if (!key)
      return false;
    m_tea.SetKey(*key);
    return true;
  }
  void Close() {
    if (m_fd >= 0)
      ::close(m_fd);
    m_fd = -1;
  }
  void ReKey(const std::vector<uint8_t>& key) { m_tea.SetKey(key); }

  std::optional<std::vector<uint8_t>> ReadExact(size_t n, int timeoutMs = kWaitMs) {
    std::vector<uint8_t> out(n);
    size_t got = 0;
    while (got < n) {
      pollfd p{m_fd, POLLIN, 0};
      if (::poll(&p, 1, timeoutMs) != 1)
        return std::nullopt;
      ssize_t r = ::recv(m_fd, out.data() + got, n - got, 0);
      if (r <= 0)
        return std::nullopt;
      got += size_t(r);
    }
    return out;
  }
  // True once the channel has closed its end (after any data).
  bool SeesEnd(int timeoutMs = kWaitMs) {
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) != 1)
      return false;
    uint8_t byte;
    return ::recv(m_fd, &byte, 1, MSG_PEEK) <= 0;
  }
  void WriteAll(const std::vector<uint8_t>& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      ssize_t r = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (r <= 0)
        return;
      sent += size_t(r);
    }
  }
  std::vector<uint8_t> Frame(uint8_t flag, const std::vector<uint8_t>& data) const {
    std::vector<uint8_t> payload(data.size() + 1);
    payload[0] = flag;
    std::copy(data.begin(), data.end(), payload.begin() + 1);
    payload = m_tea.Encrypt(payload);
    std::vector<uint8_t> out(payload.size() + 2);
    out[0] = uint8_t(payload.size() >> 8);
    out[1] = uint8_t(payload.size());
    std::copy(payload.begin(), payload.end(), out.begin() + 2);
    return out;
  }
  void SendSignal(const YMPSignal& signal) {
    std::vector<uint8_t> text;
    signal.Encode(text);
    WriteAll(Frame(YMPHandlerBase::e_blockSignal, text));
  }
  std::optional<YMPSignal> ReadSignal(int timeoutMs = kWaitMs) {
    auto header = ReadExact(2, timeoutMs);
    if (!header)
      return std::nullopt;
    auto payload = ReadExact(size_t((*header)[0] << 8 | (*header)[1]), timeoutMs);
    if (!payload)
      return std::nullopt;
    auto plain = m_tea.Decrypt(*payload);
    YMPSignal signal;
    if (plain.empty() || plain[0] != YMPHandlerBase::e_blockSignal || !signal.Decode(plain.data() + 1, plain.size() - 1))
      return std::nullopt;
    return signal;
  }

private:
  int m_listen = -1;
  int m_fd = -1;
  uint16_t m_port = 0;
  YMPCypher::TEA m_tea;
};

class RecordingSink : public BridgeChannel::BCEventSink {
public:
  struct Released {
    int reason;
    int actor;
    std::thread::id thread;
  };
  void OnBridgeReady(BridgeChannel*) override { ++ready; }
  void OnBridgeReleased(BridgeChannel*, int reason, int actor) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_released.push_back({reason, actor, std::this_thread::get_id()});
  }
  std::vector<Released> Releases() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_released;
  }
  size_t ReleaseCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_released.size();
  }
  std::atomic<int> ready{0};

private:
  std::mutex m_mutex;
  std::vector<Released> m_released;
};

// A channel set up the way the voice session sets up its own: reading and
// ticking from the start, in its pump group. Records the call signals and
// binary blocks the bridge leaves to its owner.
class TestChannel : public BridgeChannel {
public:
  TestChannel(int callerFlag, BCEventSink* sink) : BridgeChannel(callerFlag, sink) {
    GetEvent().Add(e_read | e_timer);
    GetEvent().Bind(ChannelGroup());
  }
  // Off the pump before any part of the object goes.
  ~TestChannel() override { GetEvent().Unbind(); }
  int GetBridgeType() const override { return e_interactType_phone; }
  void OnSignal(YMPHandlerBase* connection, YMPSignal* signal, bool& keep) override {
    if (signal->GetType() >= e_sig_callSetup) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_signals.push_back(*signal);
      return;
    }
    BridgeChannel::OnSignal(connection, signal, keep);
  }
  void OnBinary(YMPHandlerBase*, const uint8_t* data, size_t length) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_binaries.emplace_back(data, data + length);
  }
  void OnTick(YMPHandlerBase* connection) override {
    BridgeChannel::OnTick(connection);
    ++ticks;
  }
  std::vector<YMPSignal> Signals() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_signals;
  }
  std::vector<std::vector<uint8_t>> Binaries() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_binaries;
  }
  // One timer call on the pump thread (retriggered should the pump's own
  // pass have swallowed the request).
  bool Tick() {
    const int before = ticks.load();
    for (int i = 0; i < 100; ++i) {
      GetEvent().Trigger();
      if (Eventually([&] { return ticks.load() > before; }, 50))
        return true;
    }
    return false;
  }
  using BridgeChannel::GetBridgeLock;
  std::atomic<int> ticks{0};

private:
  std::mutex m_mutex;
  std::vector<YMPSignal> m_signals;
  std::vector<std::vector<uint8_t>> m_binaries;
};

// Every test starts and ends without a pump manager, on the test clock;
// channels and peers go before the manager does.
class BridgeTest : public ::testing::Test {
protected:
  void SetUp() override { SocketEventPumpManager::DeleteInstance(); }
  void TearDown() override { SocketEventPumpManager::DeleteInstance(); }
  rt::TestClock clock;
};

} // namespace bridgetest
