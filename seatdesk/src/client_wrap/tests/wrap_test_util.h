// Fixtures for the wrapper's tests: an application sink that records every
// event with its thread and a copy of what it was handed, and a fixture that
// runs a wrapper in the "YMP" pump group with the test thread as GUI thread.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client_wrap/ymp_client_session_wrap.h"
#include "msgwin/message_queue.h"
#include "msgwin/plain_loop.h"
#include "network/socket_event_pump_group.h"
#include "network/socket_event_pump_manager.h"
#include "peer/login_server.h"
#include "runtime/tick.h"
#include "runtime/trace.h"
#include "testsupport/event_log.h"
#include "testsupport/eventually.h"
#include "testsupport/gui_pump.h"

namespace wraptest {

constexpr int kDesktopClientType = 5;
constexpr auto kWaitLimit = testsupport::kWaitLimit;

inline const SocketEventPumpGroup& YMPGroup() {
  static const SocketEventPumpGroup group("YMP", 63);
  return group;
}

struct Event {
  std::string name;
  int value = 0;
  std::thread::id thread;
};

// Called only on the GUI thread; tests read it there too.
class RecordingSink : public YMPClientSessionWrap::CSWEventSink {
public:
  std::vector<unsigned> capabilities{0x1, 0x14};
  std::vector<uint8_t> lastGUID{0xAA, 0x00, 0xBB};

  void OnBaseUserInfo(YMPClientSessionWrap* w, const BaseUserInfo& user) override {
    Add(w, "baseUserInfo");
    baseUsers.push_back(user);
  }
  void OnBaseGroupInfo(YMPClientSessionWrap* w, const BaseGroupInfo& group) override {
    Add(w, "baseGroupInfo");
    groups.push_back(group);
  }
  void OnLoginResult(YMPClientSessionWrap* w, int result) override { Add(w, "loginResult", result); }
  void OnLogout(YMPClientSessionWrap* w, int reason) override { Add(w, "logout", reason); }
  void OnInteractAck(YMPClientSessionWrap* w, Sig::InteractAck& ack, Sig::Interact& request) override {
    Add(w, "interactAck", int(ack.GetResult()));
    acks.push_back(*ack.Signal());
    signals.push_back(*request.Signal());
  }
  void OnInteract(YMPClientSessionWrap* w, Sig::Interact& interact) override {
    Add(w, "interact");
    signals.push_back(*interact.Signal());
  }
  void OnUserInfo(YMPClientSessionWrap* w, Sig::UserInfo& info) override {
    Add(w, "userInfo");
    signals.push_back(*info.Signal());
  }
  void OnServerInfo(YMPClientSessionWrap* w, Sig::ServerInfo& info) override {
    Add(w, "serverInfo");
    signals.push_back(*info.Signal());
  }
  void OnUserData(YMPClientSessionWrap* w, Sig::SetUserData& data) override {
    Add(w, "userData");
    signals.push_back(*data.Signal());
  }
  void OnNotify(YMPClientSessionWrap* w, Sig::Notify& notify) override {
    Add(w, "notify");
    signals.push_back(*notify.Signal());
  }
  void GetCapabilities(YMPClientSessionWrap* w, std::vector<unsigned>& out) override {
    Add(w, "capabilities");
    out = capabilities;
  }
  void GetLastGUID(YMPClientSessionWrap* w, std::vector<uint8_t>& out) override {
    Add(w, "lastGUID");
    out = lastGUID;
  }
  void OnRelatedUsers(YMPClientSessionWrap* w, const RelatedUserMap& users) override {
    Add(w, "relatedUsers");
    related.push_back(users);
  }

  int Count(const std::string& name) const { return events.Count(name); }
  std::vector<std::string> Names() const { return events.Names(); }
  std::vector<int> Values(const std::string& name) const { return events.Values(name); }
  // Every call came from `gui` and named the expected wrapper.
  bool AllOn(std::thread::id gui) const {
    for (const auto& e : events.Records())
      if (e.thread != gui)
        return false;
    return !wrongWrapper;
  }

  YMPClientSessionWrap* expected = nullptr;
  bool wrongWrapper = false;
  testsupport::EventLog<Event> events;
  std::vector<BaseUserInfo> baseUsers;
  std::vector<BaseGroupInfo> groups;
  std::vector<RelatedUserMap> related;
  std::vector<YMPSignal> acks;
  std::vector<YMPSignal> signals;
  std::function<void(const Event&)> onEvent;

private:
  void Add(YMPClientSessionWrap* w, const char* name, int value = 0) {
    if (expected && w != expected)
      wrongWrapper = true;
    const Event event{name, value, std::this_thread::get_id()};
    events.Add(event);
    if (onEvent)
      onEvent(event);
  }
};

using testsupport::PumpUntil;

// The wrapper and the servers it talks to; both go before the pumps do.
class WrapTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The session's own account, shown only when a test fails.
    PTrace::Open("/dev/stderr");
    PTrace::SetLevel(4);
    SocketEventPumpManager::DeleteInstance();
    gui = std::this_thread::get_id();
  }
  void TearDown() override {
    wrap.reset();
    servers.clear();
    SocketEventPumpManager::DeleteInstance();
    msgwin::DispatchPending();
    PTrace::Close();
  }

  peer::LoginServer& AddServer(const peer::LoginScript& script = {}) {
    servers.push_back(std::make_unique<peer::LoginServer>(script));
    EXPECT_TRUE(servers.back()->Start());
    return *servers.back();
  }
  YMPClientSessionWrap& MakeWrap() {
    wrap = std::make_unique<YMPClientSessionWrap>(kDesktopClientType, &sink);
    sink.expected = wrap.get();
    wrap->GetEvent().Bind(YMPGroup());
    return *wrap;
  }
  int LoginTo(const peer::LoginServer& server) {
    const auto& script = server.GetScript();
    return wrap->Login(server.GetAddressText(), script.password, script.user, 0, 0);
  }
  // Logs in and serves the GUI queue until the session is online.
  void GoOnline(peer::LoginServer& server) {
    const int before = sink.Count("userInfo");
    ASSERT_EQ(LoginTo(server), 1);
    ASSERT_TRUE(Serve([&] { return sink.Count("userInfo") > before; }));
    ASSERT_EQ(sink.Values("loginResult").back(), 1);
    ASSERT_TRUE(server.WaitOnline());
  }

  // The GUI thread's plain loop until `cond` holds, within the tests' limit.
  bool Serve(const std::function<bool()>& cond) {
    if (rt::IsTestClock())
      return PumpUntil(cond);
    return loop.RunUntil(cond, testsupport::kWaitMs);
  }

  msgwin::PlainLoop loop;
  std::thread::id gui;
  RecordingSink sink;
  std::vector<std::unique_ptr<peer::LoginServer>> servers;
  std::unique_ptr<YMPClientSessionWrap> wrap;
};

} // namespace wraptest
