// Fixtures for the signalling connection's tests: a blocking raw peer on
// 127.0.0.1 that speaks the block format by hand, and an owner that records
// every call it gets on the pump thread.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "network/socket_event_pump_group.h"
#include "network/socket_event_pump_manager.h"
#include "protocol/ymp_cypher.h"
#include "protocol/ymp_signal.h"
#include "signalling/ymp_handler.h"
#include "testsupport/eventually.h"

namespace sigtest {

constexpr int kWaitMs = 5000;

inline const SocketEventPumpGroup& TestGroup() {
  static const SocketEventPumpGroup group("sigtest");
  return group;
}

// One accepted connection, blocking, with the block format done by hand.
class RawPeer {
public:
  RawPeer() {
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
  ~RawPeer() {
    Close();
    ::close(m_listen);
  }
  IPPort Address() const { return IPPort(PIPSocket::Address::GetLoopback(), m_port); }

  bool Accept() {
    pollfd p{m_listen, POLLIN, 0};
    if (::poll(&p, 1, kWaitMs) != 1)
      return false;
    m_fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    return m_fd >= 0;
  }
  // Accepts and reads the 4-byte connection key, keying the peer's cipher.
  bool AcceptKeyed() {
    if (!Accept())
      return false;
    auto key = ReadExact(4);
    if (!key)
      return false;
    m_key = *key;
    m_tea.SetKey(m_key);
    return true;
  }
  void Close() {
    if (m_fd >= 0)
      ::close(m_fd);
    m_fd = -1;
  }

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
  // Whether anything arrives within `ms`.
  bool HasData(int ms) {
    pollfd p{m_fd, POLLIN, 0};
    return ::poll(&p, 1, ms) == 1;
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

  // A whole framed block: header and the enciphered payload.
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
  std::vector<uint8_t> FrameSignal(const YMPSignal& signal) const {
    std::vector<uint8_t> text;
    signal.Encode(text);
    return Frame(YMPHandlerBase::e_blockSignal, text);
  }
  void SendSignal(const YMPSignal& signal) { WriteAll(FrameSignal(signal)); }

  // The next block's deciphered payload (flag first).
  std::optional<std::vector<uint8_t>> ReadBlock(int timeoutMs = kWaitMs) {
    auto header = ReadExact(2, timeoutMs);
    if (!header)
      return std::nullopt;
    size_t length = size_t((*header)[0] << 8 | (*header)[1]);
    auto payload = ReadExact(length, timeoutMs);
    if (!payload)
      return std::nullopt;
    return m_tea.Decrypt(*payload);
  }
  std::optional<YMPSignal> ReadSignal(int timeoutMs = kWaitMs) {
    auto block = ReadBlock(timeoutMs);
    if (!block || block->empty() || (*block)[0] != YMPHandlerBase::e_blockSignal)
      return std::nullopt;
    YMPSignal signal;
    if (!signal.Decode(block->data() + 1, block->size() - 1))
      return std::nullopt;
    return signal;
  }

  const std::vector<uint8_t>& Key() const { return m_key; }
  YMPCypher::TEA& Cypher() { return m_tea; }
  int Fd() const { return m_fd; }

private:
  int m_listen = -1;
  int m_fd = -1;
  uint16_t m_port = 0;
  std::vector<uint8_t> m_key;
  YMPCypher::TEA m_tea;
};

// Records what the connection reports. On connect it keys the connection
// like a client does and starts reading.
class RecordingOwner : public YMPHandlerBase::YHEventSink {
public:
  std::function<bool(const YMPSignal&)> filter;
  bool keepSignals = false;
  bool disconnectOnClose = true;

  void OnSignal(YMPHandlerBase*, YMPSignal* signal, bool& keep) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    signals.push_back(*signal);
    if (keepSignals) {
      keep = true;
      kept.emplace_back(signal);
    }
  }
  void OnBinary(YMPHandlerBase*, const uint8_t* data, size_t length) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    binaries.emplace_back(data, data + length);
  }
  void OnClosed(YMPHandlerBase* connection) override {
    ++closed;
    if (disconnectOnClose)
      connection->Disconnect();
  }
  void OnError(YMPHandlerBase*) override { ++errors; }
  bool FilterSignal(YMPHandlerBase*, const YMPSignal& signal) override {
    return filter ? filter(signal) : true;
  }
  void OnConnected(YMPHandlerBase* connection, int error) override {
    connectError = error;
    if (error == 0) {
      YMPCypher::RandomKey key(4);
      connection->SetCypherKey(key);
      connection->SendRaw(key);
      connection->GetEvent().Add(e_read | e_timer);
    }
    ++connected;
  }
  void OnTick(YMPHandlerBase*) override { ++ticks; }

  size_t SignalCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return signals.size();
  }
  YMPSignal SignalAt(size_t i) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return signals.at(i);
  }
  size_t BinaryCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return binaries.size();
  }
  std::vector<uint8_t> BinaryAt(size_t i) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return binaries.at(i);
  }

  std::atomic<int> closed{0};
  std::atomic<int> errors{0};
  std::atomic<int> connected{0};
  std::atomic<int> connectError{-1};
  std::atomic<int> ticks{0};
  std::vector<std::unique_ptr<YMPSignal>> kept;

private:
  std::mutex m_mutex;
  std::vector<YMPSignal> signals;
  std::vector<std::vector<uint8_t>> binaries;
};

inline bool Eventually(const std::function<bool()>& cond) {
  return testsupport::Eventually(cond, std::chrono::milliseconds(kWaitMs));
}

// Every test starts and ends without a pump manager.
class SignallingTest : public ::testing::Test {
protected:
  void SetUp() override { SocketEventPumpManager::DeleteInstance(); }
  void TearDown() override { SocketEventPumpManager::DeleteInstance(); }
};

} // namespace sigtest
