// Fixtures for the client session's tests: an owner that records every
// event with copies of what it was handed, and a fixture that runs a session
// in the "YMP" pump group against loopback login servers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/ymp_client_session.h"
#include "network/ip_socket.h"
#include "network/socket_event_pump_group.h"
#include "network/socket_event_pump_manager.h"
#include "peer/login_server.h"
#include "runtime/thread.h"
#include "runtime/trace.h"
#include "testsupport/event_log.h"
#include "testsupport/eventually.h"

namespace clienttest {

constexpr int kWaitMs = testsupport::kWaitMs;
constexpr int kDesktopClientType = 5;

inline const SocketEventPumpGroup& YMPGroup() {
  static const SocketEventPumpGroup group("YMP", 63);
  return group;
}

struct Event {
  std::string name;
  int value = 0;
};

struct AckRecord {
  unsigned result;
  unsigned seqNumber;
  YMPSignal request;
};

class RecordingSink : public YMPClientSession::YCSEventSink {
public:
  std::vector<unsigned> capabilities{0x1, 0x14};
  std::vector<uint8_t> lastGUID{0xAA, 0x00, 0xBB};

  void OnBaseUserInfo(YMPClientSession*, const BaseUserInfo& user) override {
    Add("baseUserInfo", [&] { baseUsers.push_back(user); });
  }
  void OnBaseGroupInfo(YMPClientSession*, const BaseGroupInfo& group) override {
    Add("baseGroupInfo", [&] { groups.push_back(group); });
  }
  void OnLoginResult(YMPClientSession*, int result) override { Add("loginResult", {}, result); }
  void OnLogout(YMPClientSession*, int reason) override { Add("logout", {}, reason); }
  void OnInteractAck(YMPClientSession*, Sig::InteractAck& ack, Sig::Interact& request) override {
    Add("interactAck", [&] { acks.push_back({ack.GetResult(), ack.GetSeqNumber(), *request.Signal()}); });
  }
  void OnInteract(YMPClientSession*, Sig::Interact& interact) override {
    Add("interact", [&] { signals.push_back(*interact.Signal()); });
  }
  void OnUserInfo(YMPClientSession*, Sig::UserInfo& info) override {
    Add("userInfo", [&] { signals.push_back(*info.Signal()); });
  }
  void OnServerInfo(YMPClientSession* session, Sig::ServerInfo& info) override {
    // The addresses are stored before the report.
    Add("serverInfo", [&] {
      signals.push_back(*info.Signal());
      reflectorAtReport = session->GetSessionData().GetReflectorAddress();
    });
  }
  void OnUserData(YMPClientSession*, Sig::SetUserData& data) override {
    Add("userData", [&] { signals.push_back(*data.Signal()); });
  }
  void OnNotify(YMPClientSession*, Sig::Notify& notify) override {
    Add("notify", [&] { signals.push_back(*notify.Signal()); });
  }
  void GetCapabilities(YMPClientSession*, std::vector<unsigned>& out) override { out = capabilities; }
  void GetLastGUID(YMPClientSession*, std::vector<uint8_t>& out) override {
    if (onLastGUID)
      onLastGUID(out);
    else
      out = lastGUID;
  }
  // Replaces the answer to GetLastGUID (pump thread, state lock held).
  std::function<void(std::vector<uint8_t>&)> onLastGUID;
  void OnRelatedUsers(YMPClientSession*, const RelatedUserMap& users) override {
    Add("relatedUsers", [&] { related.push_back(users); });
  }
  void OnTick(YMPClientSession*) override {
    Add("tick", {});
    if (onTick)
      onTick();
  }
  // Runs on the pump at the end of each tick, outside the sink's lock.
  std::function<void()> onTick;

  int Count(const std::string& name) const { return m_log.Count(name); }
  bool Wait(const std::string& name, int count = 1, int timeoutMs = kWaitMs) const {
    return m_log.Wait(name, count, timeoutMs);
  }
  // Values of one event kind, in order.
  std::vector<int> Values(const std::string& name) const { return m_log.Values(name); }
  // Event names other than ticks, in order.
  std::vector<std::string> Names() const { return m_log.Names("tick"); }
  template <typename T> T Get(const T& field) const { return m_log.Get(field); }

  std::vector<BaseUserInfo> baseUsers;
  std::vector<BaseGroupInfo> groups;
  std::vector<AckRecord> acks;
  std::vector<YMPSignal> signals;
  std::vector<RelatedUserMap> related;
  IPPort reflectorAtReport;

private:
  void Add(const std::string& name, const std::function<void()>& keep, int value = 0) {
    m_log.Add({name, value}, keep);
  }

  testsupport::EventLog<Event> m_log;
};

// Host lookups held at a gate (each answers the loopback address once it
// opens), counted as they come. Restores the system's resolver when it goes.
class HeldLookups {
public:
  HeldLookups() : m_held(m_gate) {
    PIPSocket::SetHostLookup([this](const std::string& name, PIPSocket::Address& address) {
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_names.push_back(name);
        m_maxInFlight = std::max(m_maxInFlight, ++m_inFlight);
      }
      { std::lock_guard<std::mutex> wait(m_gate); }
      std::lock_guard<std::mutex> lock(m_mutex);
      --m_inFlight;
      address = PIPSocket::Address::GetLoopback();
      return true;
    });
  }
  ~HeldLookups() {
    Release();
    PIPSocket::SetHostLookup(nullptr);
  }
  void Release() {
    if (m_held.owns_lock())
      m_held.unlock();
  }
  std::vector<std::string> Names() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_names;
  }
  int MaxInFlight() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_maxInFlight;
  }

private:
  std::mutex m_gate;
  std::unique_lock<std::mutex> m_held;
  mutable std::mutex m_mutex;
  std::vector<std::string> m_names;
  int m_inFlight = 0;
  int m_maxInFlight = 0;
};

// The session with its wait for outstanding name lookups in reach.
class TestSession : public YMPClientSession {
public:
  using YMPClientSession::YMPClientSession;
  using YMPClientSession::WaitForLookups;
  // As a derived session must: log out, let the lookups end and leave the
  // pump while this object is still whole, so no pump call meets it while
  // it turns into its base.
  ~TestSession() override {
    Logout(e_r_interrupted, 0);
    WaitForLookups();
    GetEvent().Unbind();
  }
};

// A session in the "YMP" group and the servers it talks to; both go before
// the pumps do.
class ClientTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The session's own account of the road, shown only when a test fails.
    PTrace::Open("/dev/stderr");
    PTrace::SetLevel(4);
    SocketEventPumpManager::DeleteInstance();
  }
  void TearDown() override {
    session.reset();
    servers.clear();
    SocketEventPumpManager::DeleteInstance();
    PTrace::Close();
  }

  peer::LoginServer& AddServer(const peer::LoginScript& script = {}) {
    servers.push_back(std::make_unique<peer::LoginServer>(script));
    EXPECT_TRUE(servers.back()->Start());
    return *servers.back();
  }
  YMPClientSession& MakeSession() {
    session = std::make_unique<TestSession>(kDesktopClientType, &sink);
    session->GetEvent().Bind(YMPGroup());
    return *session;
  }
  int LoginTo(const peer::LoginServer& server, const std::string& password = "secret", int force = 0) {
    return session->Login(server.GetAddressText(), password, server.GetScript().user, force, 0);
  }
  // Logs in and waits until both ends are online.
  void GoOnline(peer::LoginServer& server) {
    const int before = sink.Count("loginResult");
    ASSERT_EQ(LoginTo(server), 1);
    ASSERT_TRUE(sink.Wait("loginResult", before + 1));
    ASSERT_EQ(sink.Values("loginResult").back(), 1);
    ASSERT_TRUE(server.WaitOnline());
    ASSERT_EQ(session->GetState(), YMPClientSession::e_online);
  }
  // At least one tick of the session on its pump, now. A trigger that meets
  // the pump's own timer pass may be absorbed by it, so it is repeated.
  void Tick() {
    int before = sink.Count("tick");
    for (int i = 0; i < 100; ++i) {
      session->GetEvent().Trigger();
      if (sink.Wait("tick", before + 1, 50))
        return;
    }
    FAIL() << "no tick";
  }

  RecordingSink sink;
  std::vector<std::unique_ptr<peer::LoginServer>> servers;
  std::unique_ptr<TestSession> session;
};

} // namespace clienttest
