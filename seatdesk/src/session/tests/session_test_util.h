// Fixtures for the voice session's tests: an owner that records every call
// with its thread, sessions bound to the "ypp" pump, a hand-driven bridge
// that brings a session to bridge ready, and call signals as a peer sends them.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bridge_test_util.h"
#include "network/socket_event_pump_manager.h"
#include "peer_raw/raw_peer.h"
#include "protocol/sig_wrappers.h"
#include "protocol/ymp_enums.h"
#include "runtime/tick.h"
#include "session/ypp_session.h"
#include "testsupport/eventually.h"

namespace sessiontest {

using testsupport::Eventually;

// The bridge descriptions of the bridge channel's tests.
using bridgetest::kGuid;
using bridgetest::kKey;
using bridgetest::MakeDescription;

struct Event {
  Event(std::string n, int first = 0, int second = 0, std::string t = {})
      : name(std::move(n)), a(first), b(second), text(std::move(t)) {}
  std::string name;
  int a = 0;
  int b = 0;
  std::string text;
  std::thread::id thread;
  bool operator==(const Event& o) const { return name == o.name && a == o.a && b == o.b && text == o.text; }
};

inline std::ostream& operator<<(std::ostream& out, const Event& e) {
  return out << e.name << "(" << e.a << "," << e.b << ",\"" << e.text << "\")";
}

// Records every owner call but the ticks, which it counts.
class RecordingSink : public YPPSession::YPPSEventSink {
public:
  std::vector<unsigned> capabilities{20, 1, 30, 200, 20};
  // Runs inside GetCapabilities when set (the GUI tests send from there).
  std::function<void()> onCapabilities;

  void OnCallIncoming(YPPSession* s) override { Add(s, {"incoming"}); }
  void OnCallAlerting(YPPSession* s) override { Add(s, {"alerting"}); }
  void OnCallConnected(YPPSession* s) override { Add(s, {"connected"}); }
  void OnCallReleased(YPPSession* s, int reason, int actor) override { Add(s, {"released", reason, actor}); }
  void OnDTMF(YPPSession* s, const std::string& keys, int flag) override { Add(s, {"dtmf", flag, 0, keys}); }
  void OnForward(YPPSession* s, const BaseUserInfo& user) override {
    Add(s, {"forward", int(user.GetUserID()), 0, user.GetUserName() + "/" + user.GetUserNumber()});
  }
  void OnDurationLimit(YPPSession* s, int time) override { Add(s, {"durationLimit", time}); }
  void GetCapabilities(YPPSession* s, std::vector<unsigned>& out) override {
    if (onCapabilities)
      onCapabilities();
    Add(s, {"capabilities"});
    out = capabilities;
  }
  void OnChannelOpened(YPPSession* s, const YPPCodecAudioInfo& info) override {
    Add(s, {"channelOpened", int(info.GetCodec()), info.GetDirection()});
  }
  void OnChannelClosed(YPPSession* s, const YPPCodecAudioInfo& info) override {
    Add(s, {"channelClosed", int(info.GetCodec()), info.GetDirection()});
  }
  void OnTick(YPPSession*) override { ++ticks; }

  std::vector<Event> Events() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
  }
  std::vector<Event> Named(const std::string& name) const {
    std::vector<Event> out;
    for (const Event& e : Events())
      if (e.name == name)
        out.push_back(e);
    return out;
  }
  bool Has(const std::string& name) const { return !Named(name).empty(); }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.clear();
  }
  // Waits until `name` has been reported `count` times.
  bool WaitFor(const std::string& name, size_t count = 1) const {
    return Eventually([&] { return Named(name).size() >= count; });
  }

  std::atomic<int> ticks{0};
  std::atomic<bool> wrongSession{false};
  YPPSession* session = nullptr;

private:
  void Add(YPPSession* s, Event e) {
    if (session && s != session)
      wrongSession = true;
    e.thread = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back(std::move(e));
  }

  mutable std::mutex m_mutex;
  std::vector<Event> m_events;
};

// A call signal as a peer builds it.
inline YMPSignal CallSignal(int type, const std::string& capabilities = "", bool acceptInband = true,
                            unsigned version = 4) {
  YMPSignal signal(type);
  Sig::CallSignal call(&signal);
  if (version)
    call.SetVersion(version);
  if (!capabilities.empty())
    signal.SetRaw(e_ele_capabilities, capabilities);
  call.SetAcceptInbandDTMF(acceptInband);
  return signal;
}

// Every test starts and ends without a pump manager, on the test clock.
class SessionTest : public ::testing::Test {
protected:
  void SetUp() override { SocketEventPumpManager::DeleteInstance(); }
  void TearDown() override {
    session.reset();
    SocketEventPumpManager::DeleteInstance();
  }

  YPPSession& Make(int callerFlag) {
    session = std::make_unique<YPPSession>(callerFlag, &sink, IPPort());
    sink.session = session.get();
    session->SetBridgeKey(kKey);
    session->GetEvent().Bind(YPPSession::PumpGroup());
    return *session;
  }

  // Connects to the hand-driven bridge, checks the setup and answers it
  // with bridge ready (with the parties' addresses when given); from then on
  // the bridge speaks the bridge key.
  bool BringReady(peer::RawPeer& bridge, const std::string& peerAddress = "", const std::string& selfAddress = "") {
    YMPSignal description = MakeDescription(bridge.Listener());
    if (session->ConnectBridge(Sig::Bridge(&description)) != 1 || !bridge.AcceptKeyed())
      return false;
    auto setup = bridge.ReadSignal();
    if (!setup || setup->GetType() != e_sig_bridgeSetup)
      return false;
    YMPSignal ready(e_sig_bridgeReady);
    Sig::BridgeReady wrapped(&ready);
    wrapped.SetName("loopback");
    if (!peerAddress.empty())
      wrapped.SetPeerAddress(peerAddress);
    if (!selfAddress.empty())
      wrapped.SetSelfAddress(selfAddress);
    bridge.SendSignal(ready);
    bridge.Cypher().SetKey(kKey);
    return sink.WaitFor("capabilities");
  }

  // A calling session that has sent its setup and received the alert.
  void MakeAlertedCaller(peer::RawPeer& bridge, bool acceptInband = true) {
    Make(1);
    ASSERT_TRUE(BringReady(bridge));
    auto setup = ReadCallSignal(bridge);
    ASSERT_TRUE(setup && setup->GetType() == e_sig_callSetup);
    bridge.SendSignal(CallSignal(e_sig_callAlert, "1;14", acceptInband));
    ASSERT_TRUE(sink.WaitFor("alerting"));
  }
  // A called session that has answered the setup with its alert.
  void MakeAlertingCallee(peer::RawPeer& bridge, bool acceptInband = true) {
    Make(0);
    ASSERT_TRUE(BringReady(bridge));
    bridge.SendSignal(CallSignal(e_sig_callSetup, "14;1", acceptInband));
    auto alert = ReadCallSignal(bridge);
    ASSERT_TRUE(alert && alert->GetType() == e_sig_callAlert);
    ASSERT_TRUE(sink.WaitFor("incoming"));
  }
  void MakeConnectedCallee(peer::RawPeer& bridge, bool acceptInband = true) {
    MakeAlertingCallee(bridge, acceptInband);
    ASSERT_EQ(session->Answer(), 1);
    auto connect = ReadCallSignal(bridge);
    ASSERT_TRUE(connect && connect->GetType() == e_sig_callConnect);
    ASSERT_TRUE(sink.WaitFor("connected"));
  }

  // One tick on the pump thread (asked again should a pass swallow it).
  bool Tick() {
    const int before = sink.ticks.load();
    for (int i = 0; i < 100; ++i) {
      session->GetEvent().Trigger();
      if (Eventually([&] { return sink.ticks.load() > before; }, std::chrono::milliseconds(50)))
        return true;
    }
    return false;
  }

  // Signals about media that a session sends on its own: its addresses,
  // the channel it opens, its receive report.
  static bool IsMediaSignal(int type) {
    return type == e_sig_yrtpTransport || type == e_sig_openChannel || type == e_sig_yrtpReport;
  }

  // The next signal from the session that is not about media.
  static std::optional<YMPSignal> ReadCallSignal(peer::RawPeer& bridge) {
    for (;;) {
      auto signal = bridge.ReadSignal();
      if (!signal || !IsMediaSignal(signal->GetType()))
        return signal;
    }
  }

  rt::TestClock clock;
  RecordingSink sink;
  std::unique_ptr<YPPSession> session;
};

} // namespace sessiontest
