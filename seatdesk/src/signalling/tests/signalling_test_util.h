// Fixtures for the signalling connection's tests: the raw peer that speaks
// the block format by hand, and an owner that records every call it gets on
// the pump thread.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "network/socket_event_pump_group.h"
#include "network/socket_event_pump_manager.h"
#include "peer_raw/raw_peer.h"
#include "protocol/ymp_cypher.h"
#include "protocol/ymp_signal.h"
#include "signalling/ymp_handler.h"
#include "testsupport/eventually.h"

namespace sigtest {

// The shared default wait in milliseconds used by Eventually below.
constexpr int kWaitMs = testsupport::kWaitMs;

inline const SocketEventPumpGroup& TestGroup() {
  // A function-local static: one pump group, built on first use, shared by every test.
  static const SocketEventPumpGroup group("sigtest");
  return group;
}

using peer::RawPeer;

// Records what the connection reports. On connect it keys the connection
// like a client does and starts reading.
class RecordingOwner : public YMPHandlerBase::YHEventSink {
public:
  // Left empty, every signal is accepted.
  std::function<bool(const YMPSignal&)> filter;
  bool keepSignals = false;
  bool disconnectOnClose = true;

  // Each signal is copied under the mutex, because the hooks run on the pump thread while the test
  // reads from its own thread.
  void OnSignal(YMPHandlerBase*, YMPSignal* signal, bool& keep) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    signals.push_back(*signal);
    if (keepSignals) {
      // Setting keep leaves the signal to the owner, which wraps the pointer in a unique_ptr.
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
    // By default a lost connection is disconnected at once; tests that check a loss is reported
    // only once turn this off.
    if (disconnectOnClose)
      connection->Disconnect();
  }
  void OnError(YMPHandlerBase*) override { ++errors; }
  bool FilterSignal(YMPHandlerBase*, const YMPSignal& signal) override {
    // A true result lets the signal through.
    return filter ? filter(signal) : true;
  }
  void OnConnected(YMPHandlerBase* connection, int error) override {
    // The error is stored before connected is incremented, so a test that sees connected become 1
    // also reads this call's error.
    connectError = error;
    if (error == 0) {
      // A fresh 4-byte random key is set on the connection and sent raw to the peer, and only then
      // are reading and the timer started.
      YMPCypher::RandomKey key(4);
      connection->SetCypherKey(key);
      connection->SendRaw(key);
      connection->GetEvent().Add(e_read | e_timer);
    }
    ++connected;
  }
  // Counts timer calls; TickNow waits for this count to rise.
  void OnTick(YMPHandlerBase*) override { ++ticks; }

  size_t SignalCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return signals.size();
  }
  YMPSignal SignalAt(size_t i) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // at() throws if no signal was recorded at that index.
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
  // -1 means OnConnected has not run yet.
  std::atomic<int> connectError{-1};
  std::atomic<int> ticks{0};
  std::vector<std::unique_ptr<YMPSignal>> kept;

private:
  std::mutex m_mutex;
  std::vector<YMPSignal> signals;
  std::vector<std::vector<uint8_t>> binaries;
};

// Waits at most kWaitMs for the condition.
inline bool Eventually(const std::function<bool()>& cond) {
  return testsupport::Eventually(cond, std::chrono::milliseconds(kWaitMs));
}

// Every test starts and ends without a pump manager.
class SignallingTest : public ::testing::Test {
protected:
  // Deleting the pump manager in both SetUp and TearDown keeps pumps left from one test out of the
  // next.
  void SetUp() override { SocketEventPumpManager::DeleteInstance(); }
  void TearDown() override { SocketEventPumpManager::DeleteInstance(); }
};

} // namespace sigtest
