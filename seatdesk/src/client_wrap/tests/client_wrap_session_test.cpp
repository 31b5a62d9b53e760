// The wrapper against the loopback login server on the plain loop: every
// event of a login, of online traffic and of a logout reaches the sink on the
// GUI thread in order; the queries are answered synchronously; destruction
// reports 772 first and never deadlocks, whatever the pump is doing.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "msgwin/fault_injection.h"
#include "protocol/ymp_enums.h"
#include "runtime/trace.h"
#include "testsupport/eventually.h"
#include "wrap_test_util.h"

using namespace wraptest;

namespace {

const BaseUserInfo kCustomer(2002, "客户", "13800000000");
const BaseUserInfo kAgent(1001, "坐席一号", "8001");

YMPSignal Body(const std::string& text) {
  YMPSignal body(e_sig_notify);
  body.SetString(e_ele_content, text);
  return body;
}

// Only the end of an attempt: login results other than 1, and logouts.
std::vector<std::pair<std::string, int>> Endings(const RecordingSink& sink) {
  std::vector<std::pair<std::string, int>> out;
  for (const auto& e : sink.events.Records())
    if ((e.name == "loginResult" && e.value != 1) || e.name == "logout")
      out.emplace_back(e.name, e.value);
  return out;
}

// What the server received in the newest login and second login step.
std::vector<unsigned> SentCapabilities(const peer::LoginServer& server) {
  YMPSignal login = server.FindReceived(e_sig_login).value_or(YMPSignal(e_sig_login));
  return Sig::Login(&login).GetCapabilities();
}
std::vector<uint8_t> SentLastGUID(const peer::LoginServer& server) {
  YMPSignal pologin = server.FindReceived(e_sig_pologin).value_or(YMPSignal(e_sig_pologin));
  return Sig::Pologin(&pologin).GetLastGUID();
}

} // namespace

TEST_F(WrapTest, LoginOnlineTrafficAndLogoutArriveOnTheGuiThreadInOrder) {
  auto& server = AddServer();
  MakeWrap();
  ASSERT_EQ(LoginTo(server), 1);
  // Asked inside Login on this thread: answered at once, not through the queue.
  EXPECT_EQ(sink.Names(), std::vector<std::string>{"capabilities"});

  ASSERT_TRUE(Serve([&] { return sink.Count("userInfo") == 1; }));
  ASSERT_TRUE(server.WaitOnline());
  EXPECT_EQ(SentCapabilities(server), sink.capabilities);
  EXPECT_EQ(SentLastGUID(server), sink.lastGUID);

  YMPSignal baseUser(e_sig_baseUserInfo);
  kCustomer.Write(baseUser);
  YMPSignal group(e_sig_baseGroupInfo);
  BaseGroupInfo(77, "售后组").Write(group);
  YMPSignal related(e_sig_relatedUsers);
  Sig::RelatedUsers(&related).SetDataBlockText("5:100_1,101_0");
  YMPSignal userData(e_sig_userData);
  userData.SetString(e_ele_value, "k=v");
  YMPSignal notify(e_sig_notify);
  notify.SetString(e_ele_content, "通知");
  YMPSignal interact(e_sig_interact);
  Sig::Interact(&interact).SetFrom(kCustomer);
  YMPSignal info(e_sig_serverInfo);
  Sig::ServerInfo(&info).SetName("一号服务器");
  Sig::ServerInfo(&info).SetReflectorListener("10.1.2.3:1999");
  for (const auto* s : {&baseUser, &group, &related, &userData, &notify, &interact, &info})
    ASSERT_TRUE(server.Send(*s));
  ASSERT_TRUE(Serve([&] { return sink.Count("serverInfo") == 1; }));

  ASSERT_EQ(wrap->SendInteract(kCustomer, kAgent, Body("你好"), e_interactType_message, {}, 0), 1);
  ASSERT_TRUE(Serve([&] { return sink.Count("interactAck") == 1; }));

  ASSERT_EQ(wrap->Logout(5, 1), 1);
  ASSERT_TRUE(Serve([&] { return sink.Count("logout") == 1; }));
  EXPECT_TRUE(server.WaitReceived(e_sig_logout));

  EXPECT_EQ(sink.Names(), (std::vector<std::string>{"capabilities", "lastGUID", "loginResult", "userInfo",
                                                    "baseUserInfo", "baseGroupInfo", "relatedUsers", "userData",
                                                    "notify", "interact", "serverInfo", "interactAck", "logout"}));
  EXPECT_TRUE(sink.AllOn(gui));
  EXPECT_EQ(sink.Values("loginResult"), std::vector<int>{1});
  EXPECT_EQ(sink.Values("logout"), std::vector<int>{5});
  EXPECT_EQ(sink.Values("interactAck"), std::vector<int>{e_r_ok});
  ASSERT_EQ(sink.baseUsers.size(), 1u);
  EXPECT_EQ(sink.baseUsers[0], kCustomer);
  ASSERT_EQ(sink.groups.size(), 1u);
  EXPECT_EQ(sink.groups[0], BaseGroupInfo(77, "售后组"));
  ASSERT_EQ(sink.related.size(), 1u);
  ASSERT_EQ(sink.related[0].size(), 2u);
  EXPECT_EQ(sink.related[0].at(100).groupID, 5);
  // userInfo, userData, notify, interact, serverInfo, then the request acknowledged.
  ASSERT_EQ(sink.signals.size(), 6u);
  EXPECT_EQ(sink.signals[1], userData);
  EXPECT_EQ(sink.signals[2], notify);
  EXPECT_EQ(sink.signals[3], interact);
  EXPECT_EQ(sink.signals[4], info);
  EXPECT_EQ(sink.signals[5], *server.FindReceived(e_sig_interact));
  EXPECT_EQ(Sig::InteractAck(&sink.acks.at(0)).GetSeqNumber(),
            Sig::Interact(&sink.signals[5]).GetSeqNumber());
  EXPECT_EQ(wrap->GetSessionData().GetReflectorAddress().GetPort(), 1999);

  // Offline: destruction reports nothing more.
  wrap.reset();
  EXPECT_EQ(sink.events.Size(), 13u);
}

struct EndCase {
  const char* name;
  std::function<void(YMPClientSessionWrap&, peer::LoginServer&)> end;
  int reason;
};

TEST_F(WrapTest, EveryWayAnOnlineSessionEndsIsReportedOnTheGuiThread) {
  const EndCase cases[] = {
      {"immediate logout", [](auto& w, auto&) { w.Logout(3, 0); }, 3},
      {"deferred logout", [](auto& w, auto&) { w.Logout(4, 1); }, 4},
      {"forced offline", [](auto&, auto& s) { s.ForceOffline(e_r_duplicateLogin); }, e_r_duplicateLogin},
      {"peer closed", [](auto&, auto& s) { s.Drop(); }, e_r_transportError},
  };
  MakeWrap();
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& server = AddServer();
    GoOnline(server);
    c.end(*wrap, server);
    // Posted, never called from inside Logout.
    EXPECT_EQ(sink.Count("logout"), n);
    ASSERT_TRUE(Serve([&] { return sink.Count("logout") == n + 1; }));
    EXPECT_EQ(sink.Values("logout").back(), c.reason);
    ++n;
  }
  EXPECT_TRUE(sink.AllOn(gui));
}

TEST_F(WrapTest, DestroyingWhileOnlineDeliversLogout772BeforeTheDestructorReturns) {
  auto& server = AddServer();
  MakeWrap();
  GoOnline(server);
  const size_t before = sink.events.Size();
  PTrace::Capture capture(4);
  wrap.reset();
  EXPECT_TRUE(capture.Contains("INFO\tYMPClientSessionWrap logout for reason "));
  EXPECT_TRUE(capture.Contains("INFO\tCSWEventDispatcher synced"));
  ASSERT_EQ(sink.events.Size(), before + 1);
  EXPECT_EQ(sink.events.Records().back().name, "logout");
  EXPECT_EQ(sink.events.Records().back().value, e_r_interrupted);
  EXPECT_TRUE(sink.AllOn(gui));
  EXPECT_TRUE(server.WaitClosed());
}

TEST_F(WrapTest, DestroyingWhileThePumpWaitsForTheLastGuidNeverDeadlocks) {
  auto& server = AddServer();
  MakeWrap();
  ASSERT_EQ(LoginTo(server), 1);
  // Nothing is posted before the second login step: the first thing that
  // waits for this thread is the pump's query, made under the state lock.
  ASSERT_TRUE(msgwin::WaitForMessage(testsupport::kWaitMs));
  ASSERT_EQ(msgwin::PostedCount(), 0u);
  EXPECT_EQ(sink.Count("lastGUID"), 0);
  // The destructor's logout waits for that lock and answers the query meanwhile.
  wrap.reset();
  auto names = sink.Names();
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names[1], "lastGUID");
  // The pump may win the lock back and finish the login before the
  // destructor's logout gets it; either way the interruption ends it.
  auto endings = Endings(sink);
  ASSERT_EQ(endings.size(), 1u);
  EXPECT_EQ(endings[0].second, e_r_interrupted);
  EXPECT_EQ(names.back(), endings[0].first);
  EXPECT_TRUE(sink.AllOn(gui));
  ASSERT_TRUE(server.WaitReceived(e_sig_pologin));
  EXPECT_EQ(SentLastGUID(server), sink.lastGUID);
}

TEST_F(WrapTest, DestroyingMidLoginReports772FirstAndNeverDeadlocks) {
  peer::LoginScript silent;
  silent.reply = peer::LoginScript::e_silent;
  peer::LoginScript silentSecondStep;
  silentSecondStep.pologinReply = peer::LoginScript::e_silent;
  auto& accepting = AddServer();
  peer::LoginScript forward;
  forward.reply = peer::LoginScript::e_forward;
  forward.forwardTo = accepting.GetAddressText();
  // A forward asks this thread for the capabilities from the pump, under the state lock.
  peer::LoginServer* scripted[] = {&accepting, &AddServer(silent), &AddServer(silentSecondStep), &AddServer(forward)};
  std::mt19937 random(12345);
  constexpr int kRounds = 200;
  for (int i = 0; i < kRounds; ++i) {
    SCOPED_TRACE(i);
    sink.events.Clear();
    MakeWrap();
    ASSERT_EQ(LoginTo(*scripted[i % 4]), 1);
    // A random number of GUI steps, so the destruction meets the login at
    // every stage: resolving, connecting, forwarded, either step, or just online.
    const int steps = int(random() % 6);
    for (int s = 0; s < steps; ++s)
      if (msgwin::DispatchPending() == 0)
        msgwin::WaitForMessage(uint32_t(random() % 3));
    wrap.reset();
    // Exactly one ending, the interruption, delivered last: as a logout when
    // the login had succeeded (its report may still have been queued).
    const auto results = sink.Values("loginResult");
    const bool wasOnline = !results.empty() && results[0] == 1;
    auto endings = Endings(sink);
    ASSERT_EQ(endings.size(), 1u);
    EXPECT_EQ(endings[0], std::make_pair(std::string(wasOnline ? "logout" : "loginResult"), int(e_r_interrupted)));
    EXPECT_EQ(sink.Names().back(), endings[0].first);
    ASSERT_TRUE(sink.AllOn(gui));
  }
}

TEST_F(WrapTest, CapabilitiesAskedByTheNetworkThreadOnAForwardAreAnsweredByTheGuiThread) {
  auto& target = AddServer();
  peer::LoginScript forward;
  forward.reply = peer::LoginScript::e_forward;
  forward.forwardTo = target.GetAddressText();
  auto& first = AddServer(forward);
  MakeWrap();
  sink.capabilities = {0x7};
  ASSERT_EQ(LoginTo(first), 1);
  sink.capabilities = {0x8, 0x9};
  ASSERT_TRUE(Serve([&] { return sink.Count("userInfo") == 1; }));
  EXPECT_EQ(sink.Names(),
            (std::vector<std::string>{"capabilities", "capabilities", "lastGUID", "loginResult", "userInfo"}));
  EXPECT_TRUE(sink.AllOn(gui));
  EXPECT_EQ(SentCapabilities(first), (std::vector<unsigned>{0x7}));
  EXPECT_EQ(SentCapabilities(target), (std::vector<unsigned>{0x8, 0x9}));
}

TEST_F(WrapTest, LoginFromAWorkerWaitsForTheGuiThreadsCapabilities) {
  auto& server = AddServer();
  MakeWrap();
  int started = 0;
  std::thread worker([&] { started = LoginTo(server); });
  // The worker cannot finish Login until this thread answers.
  ASSERT_TRUE(Serve([&] { return sink.Count("capabilities") == 1; }));
  worker.join();
  EXPECT_EQ(started, 1);
  EXPECT_TRUE(sink.AllOn(gui));
  ASSERT_TRUE(Serve([&] { return sink.Count("userInfo") == 1; }));
  EXPECT_EQ(SentCapabilities(server), sink.capabilities);
}

TEST_F(WrapTest, UnansweredInteractionArrivesAsATimeoutWithBothCopies) {
  rt::TestClock clock;
  peer::LoginScript script;
  script.ackInteracts = false;
  auto& server = AddServer(script);
  MakeWrap();
  GoOnline(server);
  ASSERT_EQ(wrap->SendInteract(kCustomer, kAgent, Body("无应答"), e_interactType_message, {}, 0), 1);
  ASSERT_TRUE(server.WaitReceived(e_sig_interact));
  clock.Advance(YMPClientSession::kInteractExpiryMs);
  // The pump's tick takes the copy out; trigger it until the report arrives.
  ASSERT_TRUE(PumpUntil([&] {
    wrap->GetEvent().Trigger();
    return sink.Count("interactAck") == 1;
  }));
  EXPECT_EQ(sink.Values("interactAck"), std::vector<int>{e_r_timeout});
  const YMPSignal sent = *server.FindReceived(e_sig_interact);
  EXPECT_EQ(sink.signals.back(), sent);
  YMPSignal ack = sink.acks.at(0);
  EXPECT_EQ(ack.GetType(), unsigned(e_sig_interactAck));
  EXPECT_EQ(Sig::InteractAck(&ack).GetSeqNumber(), Sig::Interact(const_cast<YMPSignal*>(&sent)).GetSeqNumber());
  EXPECT_TRUE(sink.AllOn(gui));
}

TEST_F(WrapTest, WithoutAWindowTheSessionStillWorksAndItsEventsAreLost) {
  auto& server = AddServer();
  msgwin::fault::FailWindowCreation(true);
  MakeWrap();
  msgwin::fault::FailWindowCreation(false);
  EXPECT_FALSE(wrap->GetDispatcher().HasWindow());
  ASSERT_EQ(LoginTo(server), 1);
  // The queries found no window: empty answers, and the login goes on.
  ASSERT_TRUE(server.WaitOnline());
  EXPECT_TRUE(SentCapabilities(server).empty());
  EXPECT_TRUE(SentLastGUID(server).empty());
  ASSERT_TRUE(testsupport::Eventually([&] { return wrap->GetState() == YMPClientSession::e_online; }));
  ASSERT_TRUE(server.Send(YMPSignal(e_sig_notify)));
  ASSERT_TRUE(server.Send(YMPSignal(e_sig_serverInfo)));
  msgwin::DispatchPending();
  wrap.reset();
  msgwin::DispatchPending();
  EXPECT_EQ(sink.events.Size(), 0u);
}
