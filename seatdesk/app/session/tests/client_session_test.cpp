// The client-session adapter against loopback login servers, on the plain
// GUI loop with the test clock: the walk over the server list, the agent and
// its presence, commands both ways, and release at any point.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "client/ymp_client_session.h"
#include "cmd/call.h"
#include "cmd/call_start.h"
#include "cmd/call_stop.h"
#include "cmd/cur_user_info.h"
#include "cmd/interact.h"
#include "cmd/notify.h"
#include "cmd/request_queue.h"
#include "cmd/response_queue.h"
#include "cmd/web_msg.h"
#include "env/env.h"
#include "msgwin/message_queue.h"
#include "network/socket_event_pump_manager.h"
#include "observer/observable.h"
#include "observer/observer.h"
#include "peer/login_server.h"
#include "protocol/sig_wrappers.h"
#include "protocol/ymp_enums.h"
#include "runtime/tick.h"
#include "runtime/trace.h"
#include "session/client.h"
#include "session/session_info.h"
#include "testsupport/eventually.h"
#include "user/state.h"
#include "user/user.h"

namespace {

using qel::client::IClient;
using Commands = std::vector<std::shared_ptr<cmd::ICmd>>;

// A port on 127.0.0.1 that refuses connections while this object lives:
// bound, never listening.
class RefusingPort {
public:
  // Binding with sin_port left at zero by the value-initialised address lets the kernel pick a
  // free loopback port, and getsockname reads that port back. Without a listen call, connections
  // to the port are refused. Because the socket stays open until the destructor, nothing else can
  // take the port during the test.
  RefusingPort() {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(addr);
    EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), length), 0);
    EXPECT_EQ(::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &length), 0);
    m_text = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  }
  ~RefusingPort() { ::close(m_fd); }
  const std::string& Text() const { return m_text; }

private:
  int m_fd;
  std::string m_text;
};

// The servers in the order given (the shuffle has its own tests).
class FixedQueue : public qel::util::IServerQueue {
public:
  explicit FixedQueue(std::vector<std::string> servers) : m_servers(std::move(servers)) {}
  // Hands out the current entry and steps past it. Once every entry has been handed out it returns
  // an empty string instead of reading past the end.
  std::string Next() override { return m_next < m_servers.size() ? m_servers[m_next++] : std::string(); }
  // Advance and Back report whether the cursor moved. With two servers and m_next at 2, Advance
  // returns false. With m_next at 0, Back returns false; from any other position the
  // post-decrement yields the old, nonzero index, which converts to true.
  bool Advance() override { return m_next < m_servers.size() && ++m_next; }
  bool Back() override { return m_next > 0 && m_next--; }
  void Reset() override { m_next = 0; }
  int GetSize() const override { return int(m_servers.size()); }
  // Auto-advance is fixed at 1, and SetAutoAdvance ignores its argument, so nothing the session
  // sets can change the order.
  int GetAutoAdvance() const override { return 1; }
  void SetAutoAdvance(int) override {}

private:
  std::vector<std::string> m_servers;
  size_t m_next = 0;
};

// Records the adapter's state and last result at every notification.
class StateWatcher : public corvane::IObserver {
public:
  // Runs on every notification the adapter sends. If the source is not an IClient, the ASSERT
  // fails the test and returns from this method only, so that notification is not recorded.
  void OnUpdate(corvane::IObservable* source) override {
    auto* client = dynamic_cast<IClient*>(source);
    ASSERT_NE(client, nullptr);
    // Each entry pairs the state with the last result as both read at the moment of the
    // notification, so seen is an ordered log of exactly what observers heard.
    seen.emplace_back(client->GetState(), client->GetLastResult());
    // The optional hook runs inside the notification itself, which lets a test act at the very
    // moment a given state is announced.
    if (onUpdate)
      onUpdate(*client);
  }
  std::vector<int> States() const {
    std::vector<int> out;
    for (const auto& s : seen)
      out.push_back(s.first);
    return out;
  }
  std::vector<std::pair<int, int>> seen;
  std::function<void(IClient&)> onUpdate;
};

// Keeps every command posted on the response queue.
class ResponseWatcher : public corvane::IObserver {
public:
  // Collects whatever the queue holds and appends it, so commands pile up across notifications
  // until a test clears the vector.
  void OnUpdate(corvane::IObservable* source) override {
    Commands fetched;
    dynamic_cast<cmd::IResponseQueue&>(*source).Fetch(fetched);
    commands.insert(commands.end(), fetched.begin(), fetched.end());
  }
  Commands commands;
};

std::shared_ptr<cmd::ICmd> AsCmd(const std::shared_ptr<pelta::IBase>& command) {
  return std::dynamic_pointer_cast<cmd::ICmd>(command);
}

// Keeps only the setUserSubState signals, in arrival order, reduced to their sub-state values.
// This lets the presence sent so far be compared as a single list.
std::vector<unsigned> ReceivedSubStates(const peer::LoginServer& server) {
  std::vector<unsigned> out;
  for (auto& s : server.GetReceived())
    if (s.GetType() == e_sig_setUserSubState)
      out.push_back(Sig::SetUserSubState(&s).GetSubState());
  return out;
}

class ClientSessionTest : public ::testing::Test {
protected:
  // The pump manager is deleted first so every test starts with a fresh one. The client observes
  // the global request queue, which is the route by which Post reaches it.
  void SetUp() override {
    SocketEventPumpManager::DeleteInstance();
    qel::env::g_requestQueue = cmd::IRequestQueue::New();
    qel::env::g_responseQueue = cmd::IResponseQueue::New();
    client = IClient::New();
    Observable(qel::env::g_requestQueue)->Attach(std::dynamic_pointer_cast<corvane::IObserver>(client));
    Observable(client)->Attach(watcher);
    Observable(qel::env::g_responseQueue)->Attach(responses);
  }
  void TearDown() override {
    // The client goes first, before the globals and servers it talks to, and the pump manager is
    // deleted only after that. The final DispatchPending runs whatever the teardown left on the
    // GUI queue, so it does not spill into the next test.
    client.reset();
    qel::env::g_currentUser.reset();
    qel::env::g_requestQueue.reset();
    qel::env::g_responseQueue.reset();
    servers.clear();
    SocketEventPumpManager::DeleteInstance();
    msgwin::DispatchPending();
  }

  static std::shared_ptr<corvane::IObservable> Observable(const std::shared_ptr<pelta::IBase>& object) {
    return std::dynamic_pointer_cast<corvane::IObservable>(object);
  }

  // Each server starts as soon as it is added. Each one sits behind a unique_ptr, so the returned
  // reference stays valid when the vector grows.
  peer::LoginServer& AddServer(const peer::LoginScript& script = {}) {
    servers.push_back(std::make_unique<peer::LoginServer>(script));
    EXPECT_TRUE(servers.back()->Start());
    return *servers.back();
  }

  void Login(std::vector<std::string> list) {
    // "8001" becomes the agent's user number, and "secret" is the password, which the agent later
    // holds in normalised form. FixedQueue keeps the list order exactly.
    client->Login(std::make_shared<FixedQueue>(std::move(list)), "8001", "secret", false);
  }

  // Serves the GUI queue until `cond` holds, within a real-time limit (the
  // test clock stands still).
  static bool Serve(const std::function<bool()>& cond) {
    // The limit is measured on the steady clock rather than the test clock, because the test clock
    // moves only when a test advances it.
    const auto end = std::chrono::steady_clock::now() + testsupport::kWaitLimit;
    while (!cond()) {
      if (std::chrono::steady_clock::now() > end)
        return false;
      // The loop sleeps only after a pass that dispatched nothing. A busy queue is therefore
      // drained at full speed, and an idle wait does not spin.
      if (msgwin::DispatchPending() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  void GoOnline(peer::LoginServer& server) {
    Login({server.GetAddressText()});
    // Both sides must agree: the adapter has to report online, and the server has to count the
    // session online.
    ASSERT_TRUE(Serve([&] { return client->GetState() == IClient::e_clientOnline; }));
    ASSERT_TRUE(server.WaitOnline(testsupport::kWaitMs));
  }

  void Post(const std::shared_ptr<pelta::IBase>& command) { qel::env::g_requestQueue->Post(AsCmd(command)); }

  rt::TestClock clock;
  std::vector<std::unique_ptr<peer::LoginServer>> servers;
  std::shared_ptr<IClient> client;
  std::shared_ptr<StateWatcher> watcher = std::make_shared<StateWatcher>();
  std::shared_ptr<ResponseWatcher> responses = std::make_shared<ResponseWatcher>();
};

} // namespace

TEST_F(ClientSessionTest, StartsIdleWithLastResultOne) {
  EXPECT_EQ(client->GetState(), IClient::e_clientIdle);
  // Before any login, a new adapter is idle and its last result is already ok.
  EXPECT_EQ(client->GetLastResult(), e_r_ok);
}

TEST_F(ClientSessionTest, ThreeRefusingServersThenOneAcceptingEndsOnline) {
  RefusingPort refusing[3];
  auto& server = AddServer();
  Login({refusing[0].Text(), refusing[1].Text(), refusing[2].Text(), server.GetAddressText()});
  ASSERT_TRUE(Serve([&] { return client->GetState() != IClient::e_clientLoggingIn; }));
  // Exactly two notifications arrive, one when the walk starts and one at its end. The three
  // refused connections tell observers nothing.
  EXPECT_EQ(watcher->seen, (std::vector<std::pair<int, int>>{{0, 1}, {1, 1}}));
  EXPECT_EQ(client->GetLastResult(), e_r_ok);

  // The agent as the server confirmed it, busy, holding the session's password.
  auto agent = qel::env::g_currentUser;
  ASSERT_NE(agent, nullptr);
  EXPECT_EQ(agent->GetUserID(), 1001);
  EXPECT_EQ(agent->GetUserName(), "坐席一号");
  EXPECT_EQ(agent->GetUserNumber(), "8001");
  // The agent comes online busy, and busy is the first sub-state the server receives.
  EXPECT_EQ(std::dynamic_pointer_cast<func::IState>(agent)->GetState(), e_subState_busy);
  EXPECT_EQ(std::dynamic_pointer_cast<cmd::ICurUserInfo>(agent)->GetExtraText1(),
            peer::LoginServer::NormalisePassword("secret"));

  // What the session knows, and the capabilities offered at login.
  auto info = std::dynamic_pointer_cast<qel::client::ISessionInfo>(client);
  EXPECT_EQ(info->GetGuid(), server.GetScript().guid);
  EXPECT_EQ(info->GetServerAddress(), server.GetAddress());
  YMPSignal login = *server.FindReceived(e_sig_login);
  // The login offers capabilities 257, 2 and 4. These are the same type values that the call,
  // start and stop commands later leave as.
  EXPECT_EQ(Sig::Login(&login).GetCapabilities(), (std::vector<unsigned>{257, 2, 4}));
  ASSERT_TRUE(server.WaitReceived(e_sig_setUserSubState));
  EXPECT_EQ(ReceivedSubStates(server), std::vector<unsigned>{e_subState_busy});
}

TEST_F(ClientSessionTest, BusyIsSentBeforeObserversHearOnline) {
  auto& server = AddServer();
  // The first observer to hear "online" changes the presence at once.
  watcher->onUpdate = [](IClient& c) {
    if (c.GetState() != IClient::e_clientOnline)
      return;
    auto agent = qel::env::g_currentUser;
    std::dynamic_pointer_cast<func::IState>(agent)->SetState(e_subState_phone);
    std::dynamic_pointer_cast<corvane::IObservable>(agent)->Notify();
  };
  GoOnline(server);
  ASSERT_TRUE(server.WaitReceived(e_sig_setUserSubState, 2));
  // The hook changed presence during the online notification, yet busy still arrived first. So the
  // busy sub-state goes out before observers hear online.
  EXPECT_EQ(ReceivedSubStates(server), (std::vector<unsigned>{e_subState_busy, e_subState_phone}));
  // Without Notify nothing is sent; every Notify sends, even the same state.
  auto agent = qel::env::g_currentUser;
  std::dynamic_pointer_cast<func::IState>(agent)->SetState(e_subState_normal);
  std::dynamic_pointer_cast<corvane::IObservable>(agent)->Notify();
  std::dynamic_pointer_cast<corvane::IObservable>(agent)->Notify();
  ASSERT_TRUE(server.WaitReceived(e_sig_setUserSubState, 4));
  // SetState on its own sends nothing, but each Notify sends the current sub-state. Two Notify
  // calls on normal therefore add two identical entries after busy and phone.
  EXPECT_EQ(ReceivedSubStates(server), (std::vector<unsigned>{2, 4, 1, 1}));
}

TEST_F(ClientSessionTest, EveryServerTimingOutEndsIdleWith769) {
  peer::LoginScript silent;
  silent.reply = peer::LoginScript::e_silent;
  auto& first = AddServer(silent);
  auto& second = AddServer(silent);
  Login({first.GetAddressText(), second.GetAddressText()});
  for (auto* server : {&first, &second}) {
    ASSERT_TRUE(server->WaitReceived(e_sig_login, 1, testsupport::kWaitMs));
    const size_t before = watcher->seen.size();
    // Both rounds count connections on the second server. In round one the timeout shows up as a
    // new connection there; in round two it shows up as the final notification.
    const int connections = second.GetConnectionCount();
    // Past the login guard: the pump's next timer pass ends the attempt.
    clock.Advance(YMPClientSession::kLoginGuardMs + 1);
    ASSERT_TRUE(Serve([&] { return watcher->seen.size() > before || second.GetConnectionCount() > connections; }));
  }
  ASSERT_TRUE(Serve([&] { return client->GetState() == IClient::e_clientIdle; }));
  // The first server's timeout is never reported. Observers hear only the start and the end, and
  // the end carries the timeout result.
  EXPECT_EQ(watcher->seen, (std::vector<std::pair<int, int>>{{0, 1}, {3, e_r_timeout}}));
  EXPECT_EQ(qel::env::g_currentUser, nullptr);
}

TEST_F(ClientSessionTest, AnAuthenticationFailureTriesNoOtherServer) {
  peer::LoginScript refuse;
  refuse.reply = peer::LoginScript::e_refuse;
  refuse.refuseCode = e_r_authFail;
  auto& refusing = AddServer(refuse);
  auto& accepting = AddServer();
  // Two entries always start with the first.
  client->Login(qel::util::IServerQueue::New({refusing.GetAddressText(), accepting.GetAddressText()}, "", ""),
                "8001", "secret", false);
  ASSERT_TRUE(Serve([&] { return client->GetState() == IClient::e_clientIdle; }));
  EXPECT_EQ(watcher->seen, (std::vector<std::pair<int, int>>{{0, 1}, {3, e_r_authFail}}));
  // The accepting server never sees a connection. An authentication failure ends the walk rather
  // than moving on to the next entry.
  EXPECT_EQ(accepting.GetConnectionCount(), 0);
}

TEST_F(ClientSessionTest, AnEmptyServerListFailsAtOnceWithTheLastResult) {
  client->Login(qel::util::IServerQueue::New({}, "", ""), "8001", "secret", false);
  // With nothing to try, the failure is reported inside Login itself, so this check needs no
  // serving. The result stays at its starting value of 1.
  EXPECT_EQ(watcher->seen, (std::vector<std::pair<int, int>>{{0, 1}, {3, 1}}));
  // After a failed walk the last failure stays visible.
  RefusingPort refusing;
  Login({refusing.Text()});
  ASSERT_TRUE(Serve([&] { return client->GetState() == IClient::e_clientIdle; }));
  // A later walk that fails on a refused connection replaces the last result with e_r_connectFail.
  EXPECT_EQ(client->GetLastResult(), e_r_connectFail);
}

TEST_F(ClientSessionTest, ADeferredLogoutEndsInStateFourWithResultOneAndTheNextLoginSendsTheLastGuid) {
  auto& server = AddServer();
  GoOnline(server);
  // Logout(1) is deferred: state e_clientEnded arrives only after the GUI queue is served, and the
  // server receives a logout signal.
  client->Logout(1);
  ASSERT_TRUE(Serve([&] { return client->GetState() == IClient::e_clientEnded; }));
  EXPECT_EQ(client->GetLastResult(), e_r_ok);
  EXPECT_TRUE(server.WaitReceived(e_sig_logout));
  EXPECT_EQ(watcher->States(), (std::vector<int>{0, 1, 4}));

  GoOnline(server);
  // Index 1 picks the second pologin, the one sent by the second login. It carries the guid the
  // server gave the first session.
  YMPSignal pologin = *server.FindReceived(e_sig_pologin, 1);
  EXPECT_EQ(Sig::Pologin(&pologin).GetLastGUID(), server.GetScript().guid);
}

TEST_F(ClientSessionTest, ResetForgetsTheLastSessionsGuid) {
  auto& server = AddServer();
  GoOnline(server);
  client->Logout(0);
  ASSERT_TRUE(Serve([&] { return client->GetState() == IClient::e_clientEnded; }));
  // Calling Reset after the session has ended clears the remembered guid, so the next pologin
  // carries an empty one.
  std::dynamic_pointer_cast<qel::client::ISessionInfo>(client)->Reset();
  GoOnline(server);
  YMPSignal pologin = *server.FindReceived(e_sig_pologin, 1);
  EXPECT_TRUE(Sig::Pologin(&pologin).GetLastGUID().empty());
}

TEST_F(ClientSessionTest, ServerTrafficReachesTheResponseQueueAsCommands) {
  auto& server = AddServer();
  GoOnline(server);
  // The account data of the login came first.
  ASSERT_TRUE(Serve([&] { return !responses->commands.empty(); }));
  EXPECT_NE(std::dynamic_pointer_cast<cmd::ICurUserInfo>(responses->commands[0]), nullptr);
  responses->commands.clear();

  // Whatever the server sends arrives as commands in the order sent: here an offered interaction,
  // then a notify.
  YMPSignal offered(e_sig_interact);
  Sig::Interact(&offered).SetType(e_interactType_phone);
  Sig::Interact(&offered).SetFrom(BaseUserInfo(2002, "客户", "138"));
  YMPSignal notify(e_sig_notify);
  notify.SetString(e_ele_content, "通知");
  ASSERT_TRUE(server.Send(offered));
  ASSERT_TRUE(server.Send(notify));
  ASSERT_TRUE(Serve([&] { return responses->commands.size() == 2; }));
  auto interact = std::dynamic_pointer_cast<cmd::IInteract>(responses->commands[0]);
  ASSERT_NE(interact, nullptr);
  // An interaction of type e_interactType_phone arrives as type 257. An interaction offered by the
  // server has no attachment.
  EXPECT_EQ(interact->GetType(), 257u);
  EXPECT_EQ(interact->GetFrom()->GetUserName(), "客户");
  EXPECT_EQ(interact->GetAttachment(), nullptr);
  YMPSignal carried;
  responses->commands[1]->GetSignal(carried);
  // The notify command carries the received signal unchanged.
  EXPECT_EQ(carried, notify);
  EXPECT_NE(std::dynamic_pointer_cast<cmd::INotify>(responses->commands[1]), nullptr);

  // An acknowledgement comes back only as the interaction it answers.
  responses->commands.clear();
  // The server acknowledges the posted call. The acknowledgement returns as a single interaction
  // whose attachment holds the result.
  Post(cmd::ICall::New());
  ASSERT_TRUE(Serve([&] { return responses->commands.size() == 1; }));
  auto answered = std::dynamic_pointer_cast<cmd::IInteract>(responses->commands[0]);
  ASSERT_NE(answered, nullptr);
  ASSERT_NE(answered->GetAttachment(), nullptr);
  EXPECT_EQ(answered->GetAttachment()->GetResult(), unsigned(e_r_ok));
  EXPECT_EQ(answered->GetType(), 257u);
}

TEST_F(ClientSessionTest, CallCommandsLeaveAsInteractionsOfTheirTypeAndServiceFlag) {
  auto& server = AddServer();
  // Offline: dropped without a word.
  Post(cmd::ICall::New());
  GoOnline(server);

  auto call = cmd::ICall::New();
  call->SetTo(cmd::IBaseUserInfo::New(0, "", "13800000000"));
  call->SetKey({1, 2, 3});
  call->SetService(1);
  auto start = cmd::ICallStart::New();
  start->SetIp("10.0.0.2:5000");
  auto stop = cmd::ICallStop::New();
  stop->SetResult(e_r_interrupted);
  auto handled = cmd::ICallStop::New();
  AsCmd(handled)->SetHandled(1);
  auto web = cmd::IWebMsg::New();
  // The posting order is call, handled stop, start, web message, stop. The handled stop and the
  // web message produce no interaction, so the server receives three: call, start, stop.
  for (const auto& c : std::vector<std::shared_ptr<pelta::IBase>>{call, handled, start, web, stop})
    Post(c);

  ASSERT_TRUE(server.WaitReceived(e_sig_interact, 3, testsupport::kWaitMs));
  std::vector<std::pair<unsigned, bool>> sent;
  for (auto& s : server.GetReceived())
    if (s.GetType() == e_sig_interact)
      sent.emplace_back(Sig::Interact(&s).GetType(), Sig::Interact(&s).GetServiceFlag());
  // Only the call carries the service flag, because its service was set to 1.
  EXPECT_EQ(sent, (std::vector<std::pair<unsigned, bool>>{{257, true}, {2, false}, {4, false}}));
  YMPSignal first = *server.FindReceived(e_sig_interact, 0);
  BaseUserInfo to;
  ASSERT_TRUE(Sig::Interact(&first).GetTo(to));
  EXPECT_EQ(to.GetUserNumber(), "13800000000");
  YMPSignal body;
  ASSERT_TRUE(Sig::Interact(&first).GetBody(body));
  // The call's key travels in the wrapped body of its interaction, and the stop's result travels
  // the same way.
  EXPECT_EQ(Sig::Wrap(&body).GetKey(), (std::vector<uint8_t>{1, 2, 3}));
  YMPSignal third = *server.FindReceived(e_sig_interact, 2);
  ASSERT_TRUE(Sig::Interact(&third).GetBody(body));
  EXPECT_EQ(Sig::Wrap(&body).GetResult(), unsigned(e_r_interrupted));
}

TEST_F(ClientSessionTest, AReleasedResponseQueueDropsWhatArrivesWithAWarning) {
  auto& server = AddServer();
  GoOnline(server);
  ASSERT_TRUE(Serve([&] { return !responses->commands.empty(); }));
  // With the global response queue released, commands from the server are dropped, and each drop
  // is traced as a warning.
  qel::env::g_responseQueue.reset();
  PTrace::Capture capture(1);
  ASSERT_TRUE(server.Send(YMPSignal(e_sig_notify)));
  ASSERT_TRUE(Serve([&] { return capture.Contains("WARN\tclientSession no response queue, command dropped"); }));
}

TEST_F(ClientSessionTest, ReleasingWhileOnlineTellsNoObserver) {
  auto& server = AddServer();
  GoOnline(server);
  const auto seen = watcher->seen;
  const size_t posted = responses->commands.size();
  // Releasing the adapter while online closes the connection. It neither notifies the watcher nor
  // posts any further responses.
  client.reset();
  EXPECT_EQ(watcher->seen, seen);
  EXPECT_EQ(responses->commands.size(), posted);
  EXPECT_TRUE(server.WaitClosed(testsupport::kWaitMs));
  // The agent no longer has anybody to send its presence.
  std::dynamic_pointer_cast<corvane::IObservable>(qel::env::g_currentUser)->Notify();
}

TEST_F(ClientSessionTest, ReleasingMidLoginTellsNoObserverTriesNothingAndMakesNoAgent) {
  peer::LoginScript silent;
  silent.reply = peer::LoginScript::e_silent;
  auto& waiting = AddServer(silent);
  auto& next = AddServer();
  Login({waiting.GetAddressText(), next.GetAddressText()});
  ASSERT_TRUE(waiting.WaitReceived(e_sig_login, 1, testsupport::kWaitMs));
  // Releasing the adapter while the first server holds the login unanswered ends the walk. The
  // second server gets no connection, and no agent is created.
  client.reset();
  EXPECT_EQ(watcher->States(), std::vector<int>{0});
  EXPECT_EQ(next.GetConnectionCount(), 0);
  EXPECT_EQ(qel::env::g_currentUser, nullptr);
}

TEST_F(ClientSessionTest, ReleasingWithALoginSuccessStillQueuedMakesNoAgentAndPostsNothing) {
  auto& server = AddServer();
  Login({server.GetAddressText()});
  // Online on the network side; its reports (the result, the account data)
  // wait in the GUI queue. Only the network thread's query is answered.
  ASSERT_TRUE(testsupport::Eventually([&] {
    // Sends are answered but posts are only counted, not run, so the GUI side has still not heard
    // of the success.
    msgwin::ServeSends();
    return server.IsOnline() && msgwin::PostedCount() >= 2;
  }));
  // The adapter is released while those reports are still queued. They are discarded, so there is
  // no agent, no notification beyond the first, no response, and no sub-state sent.
  client.reset();
  EXPECT_EQ(watcher->States(), std::vector<int>{0});
  EXPECT_EQ(qel::env::g_currentUser, nullptr);
  EXPECT_TRUE(responses->commands.empty());
  EXPECT_TRUE(server.WaitClosed(testsupport::kWaitMs));
  EXPECT_TRUE(ReceivedSubStates(server).empty());
}
