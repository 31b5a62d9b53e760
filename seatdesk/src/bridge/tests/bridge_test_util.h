// Fixtures for the bridge channel's tests: a hand-driven bridge on
// 127.0.0.1 that speaks the block format itself, a sink that records what
// the channel reports and on which thread, a concrete channel like the voice
// session (reading and ticking from the start) and bridge descriptions.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge_channel.h"
#include "network/socket_event_pump_group.h"
#include "network/socket_event_pump_manager.h"
#include "peer_raw/raw_peer.h"
#include "protocol/sig_wrappers.h"
#include "protocol/ymp_cypher.h"
#include "protocol/ymp_enums.h"
#include "runtime/tick.h"
#include "testsupport/eventually.h"

namespace bridgetest {

constexpr int kWaitMs = testsupport::kWaitMs;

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

// The bridge, driven by hand; it takes the channel's connection key.
using peer::RawPeer;
static_assert(RawPeer::kConnectionKeySize == BridgeChannel::kConnectionKeySize);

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
  // Lookups settled and off the pump before any part of the object goes.
  ~TestChannel() override {
    CloseLookups();
    GetEvent().Unbind();
  }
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

// Name lookups answered from a table, each held until the test opens the
// gate; counts the lookups asked and how many ran at the same time.
class HeldLookups {
public:
  explicit HeldLookups(std::map<std::string, PIPSocket::Address> answers) : m_answers(std::move(answers)) {
    PIPSocket::SetHostLookup([this](const std::string& name, PIPSocket::Address& address) {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_asked.push_back(name);
      m_maxRunning = std::max(m_maxRunning, ++m_running);
      m_changed.notify_all();
      m_changed.wait(lock, [&] { return m_open; });
      auto it = m_answers.find(name);
      const bool found = it != m_answers.end();
      if (found)
        address = it->second;
      --m_running;
      m_changed.notify_all();
      return found;
    });
  }
  // Lookups still held are answered, and gone, before the table goes.
  ~HeldLookups() {
    PIPSocket::SetHostLookup(nullptr);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_open = true;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_running == 0; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = true;
    m_changed.notify_all();
  }
  std::vector<std::string> Asked() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_asked;
  }
  int MaxRunning() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_maxRunning;
  }

private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  const std::map<std::string, PIPSocket::Address> m_answers;
  std::vector<std::string> m_asked;
  int m_running = 0;
  int m_maxRunning = 0;
  bool m_open = false;
};

// Destroys `object` on a thread of its own while `lookups` holds one of its
// name lookups, and lets that lookup answer once the destruction is under
// way. A destructor waiting for a lookup shows nothing outside, so a pause
// stands for "under way"; the answer comes after it whatever the pause.
template <class T>
void DestroyWhileLookingUp(std::unique_ptr<T>& object, HeldLookups& lookups) {
  std::thread destroyer([&] { object.reset(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  lookups.Open();
  destroyer.join();
}

// Every test starts and ends without a pump manager, on the test clock;
// channels and peers go before the manager does.
class BridgeTest : public ::testing::Test {
protected:
  void SetUp() override { SocketEventPumpManager::DeleteInstance(); }
  void TearDown() override { SocketEventPumpManager::DeleteInstance(); }
  rt::TestClock clock;
};

} // namespace bridgetest
