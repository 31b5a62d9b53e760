// The client session against the loopback login server: the login road and
// its refusals, forwards, the guard, every way a session ends, keep-alive on
// the test clock, and the records the session keeps.
#include <gtest/gtest.h>

#include "client_test_util.h"
#include "msgwin/message_window.h"
#include "protocol/ymp_cypher.h"
#include "protocol/ymp_text.h"
#include "runtime/tick.h"
#include "runtime/trace.h"
#include "runtime/url.h"
#include "testsupport/eventually.h"

using namespace clienttest;

namespace {

using State = YMPClientSession::E_ClientState;

TEST_F(ClientTest, FullLoginReachesOnlineWithTheExactSignals) {
  auto& server = AddServer();
  MakeSession();
  GoOnline(server);

  // The login signal, element by element.
  auto login = server.FindReceived(e_sig_login);
  ASSERT_TRUE(login);
  std::vector<int> tags;
  for (const auto& [tag, value] : login->GetElements())
    tags.push_back(tag);
  EXPECT_EQ(tags, (std::vector<int>{e_ele_version, e_ele_encryptFlag, e_ele_capabilities, e_ele_clientType,
                                    e_sig_baseUserInfo}));
  Sig::Login wrap(&*login);
  EXPECT_EQ(wrap.GetVersion(), 4u);
  EXPECT_EQ(wrap.GetClientType(), 5u);
  std::string capabilities;
  login->GetRaw(e_ele_capabilities, capabilities);
  EXPECT_EQ(capabilities, "1;14");
  BaseUserInfo user;
  ASSERT_TRUE(wrap.GetUserRecord(user));
  EXPECT_EQ(user, server.GetScript().user);
  EXPECT_TRUE(wrap.GetEncryptFlag());
  EXPECT_FALSE(wrap.GetForceFlag());
  EXPECT_FALSE(wrap.GetForwardFlag());
  EXPECT_EQ(server.GetConnectionKey().size(), 4u);

  // The second step: client information, the digested key, the last guid.
  auto pologin = server.FindReceived(e_sig_pologin);
  ASSERT_TRUE(pologin);
  Sig::Pologin step(&*pologin);
  const auto sessionKey = server.GetSessionKey();
  EXPECT_EQ(session->GetSessionData().GetSessionKey(), sessionKey);
  using YMPCypher::MD5Bytes;
  EXPECT_EQ(step.GetKey(), MD5Bytes(MD5Bytes(MD5Bytes(sessionKey))));
  EXPECT_EQ(step.GetLastGUID(), sink.lastGUID);
  YMPSignal clientInfo;
  ASSERT_TRUE(step.GetClientInfo(clientInfo));
  EXPECT_EQ(clientInfo.GetType(), e_sig_clientInfo);
  std::string osInfo = Sig::ClientInfo(&clientInfo).GetOSInfo();
  EXPECT_NE(osInfo.find('@'), std::string::npos);
  EXPECT_NE(osInfo.find(" ("), std::string::npos);
  EXPECT_EQ(Sig::ClientInfo(&clientInfo).GetInterfaces().find("127.0.0.1"), std::string::npos);

  // What the session keeps and reports.
  EXPECT_EQ(session->GetSessionData().GetGUID(), server.GetScript().guid);
  EXPECT_EQ(session->GetSessionData().GetServerAddress(), server.GetAddress());
  EXPECT_EQ(session->GetUserData().GetBaseUserInfo(), server.GetScript().user);
  EXPECT_EQ(session->GetUserData().GetPassword(), YMPCypher::Hex(std::string_view("736563726574")));
  ASSERT_TRUE(sink.Wait("userInfo"));
  EXPECT_EQ((sink.Names()), (std::vector<std::string>{"loginResult", "userInfo"}));

  // The session key has taken over the cipher both ways.
  ASSERT_EQ(session->SetUserSubState(e_subState_busy, "忙碌"), 1);
  ASSERT_TRUE(server.WaitReceived(e_sig_setUserSubState));
  auto presence = server.FindReceived(e_sig_setUserSubState);
  EXPECT_EQ(Sig::SetUserSubState(&*presence).GetSubState(), unsigned(e_subState_busy));
  EXPECT_EQ(Sig::SetUserSubState(&*presence).GetDescription(), "忙碌");
  YMPSignal notify(e_sig_notify);
  notify.SetString(e_ele_content, "hello");
  ASSERT_TRUE(server.Send(notify));
  ASSERT_TRUE(sink.Wait("notify"));
  EXPECT_EQ(server.GetErrors(), 0);
}

TEST_F(ClientTest, LoginAcknowledgementInTheClearIsAccepted) {
  peer::LoginScript script;
  script.plainAck = true;
  auto& server = AddServer(script);
  MakeSession();
  GoOnline(server);
}

TEST_F(ClientTest, ForceAndForwardFlagsAreSentWhenAsked) {
  auto& server = AddServer();
  MakeSession();
  ASSERT_EQ(session->Login(server.GetAddressText(), "secret", server.GetScript().user, 1, 1), 1);
  ASSERT_TRUE(sink.Wait("loginResult"));
  auto login = server.FindReceived(e_sig_login);
  ASSERT_TRUE(login);
  EXPECT_TRUE(Sig::Login(&*login).GetForceFlag());
  EXPECT_TRUE(Sig::Login(&*login).GetForwardFlag());
}

struct RefusalCase {
  const char* name;
  int code;
  bool plain;
};

TEST_F(ClientTest, RefusalsAreReportedAsTheyAre) {
  const RefusalCase cases[] = {
      {"auth", e_r_authFail, false},     {"duplicate", e_r_duplicateLogin, false},
      {"not found", e_r_notFound, true}, {"server full", e_r_serverFull, false},
      {"locked", e_r_locked, true},
  };
  MakeSession();
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    peer::LoginScript script;
    script.reply = peer::LoginScript::e_refuse;
    script.refuseCode = c.code;
    script.plainAck = c.plain;
    auto& server = AddServer(script);
    ASSERT_EQ(LoginTo(server), 1);
    ASSERT_TRUE(sink.Wait("loginResult", ++n));
    EXPECT_EQ(sink.Values("loginResult").back(), c.code);
    EXPECT_EQ(session->GetState(), State::e_offline);
    EXPECT_TRUE(server.WaitClosed());
  }
  EXPECT_EQ(sink.Count("logout"), 0);
}

TEST_F(ClientTest, VersionRefusalKeepsTheUpdatePage) {
  peer::LoginScript script;
  script.reply = peer::LoginScript::e_refuse;
  script.refuseCode = e_r_versionFail;
  script.url = "http://update.example/seatdesk";
  auto& server = AddServer(script);
  MakeSession();
  ASSERT_EQ(LoginTo(server), 1);
  ASSERT_TRUE(sink.Wait("loginResult"));
  EXPECT_EQ(sink.Values("loginResult").back(), e_r_versionFail);
  EXPECT_EQ(session->GetSessionData().GetURL(), script.url);
}

TEST_F(ClientTest, ForwardLogsInAtTheSecondServerWithoutReportInBetween) {
  auto& second = AddServer();
  peer::LoginScript forward;
  forward.reply = peer::LoginScript::e_forward;
  forward.forwardTo = second.GetAddressText();
  auto& first = AddServer(forward);
  MakeSession();
  // A 31-character password: normalised once it is 62 hex characters, and
  // the second server's session key only deciphers with that.
  const std::string password(31, 'p');
  peer::LoginScript secondScript = second.GetScript();
  secondScript.password = password;
  second.SetScript(secondScript);
  ASSERT_EQ(session->Login(first.GetAddressText(), password, first.GetScript().user, 1, 0), 1);
  ASSERT_TRUE(sink.Wait("loginResult"));
  EXPECT_EQ(sink.Values("loginResult"), std::vector<int>{1});
  EXPECT_TRUE(second.WaitOnline());
  EXPECT_EQ(session->GetUserData().GetPassword().size(), 62u);
  EXPECT_EQ(session->GetSessionData().GetServerAddress(), second.GetAddress());

  auto login = second.FindReceived(e_sig_login);
  ASSERT_TRUE(login);
  Sig::Login wrap(&*login);
  EXPECT_TRUE(wrap.GetForwardFlag());
  EXPECT_TRUE(wrap.GetForceFlag());
  BaseUserInfo user;
  ASSERT_TRUE(wrap.GetUserRecord(user));
  EXPECT_EQ(user, first.GetScript().user);
  EXPECT_TRUE(first.WaitClosed());
}

TEST_F(ClientTest, AChainOfForwardsEnds) {
  auto& server = AddServer();
  peer::LoginScript loop;
  loop.reply = peer::LoginScript::e_forward;
  loop.forwardTo = server.GetAddressText();
  server.SetScript(loop);
  MakeSession();
  ASSERT_EQ(LoginTo(server), 1);
  ASSERT_TRUE(sink.Wait("loginResult"));
  EXPECT_EQ(sink.Values("loginResult"), std::vector<int>{e_r_forward});
  EXPECT_EQ(server.CountReceived(e_sig_login), YMPClientSession::kMaxForwards + 1);
  EXPECT_EQ(session->GetState(), State::e_offline);
}

TEST_F(ClientTest, ForwardToAnEmptyServerReportsTheBadAddress) {
  peer::LoginScript forward;
  forward.reply = peer::LoginScript::e_forward;
  auto& server = AddServer(forward);
  MakeSession();
  ASSERT_EQ(LoginTo(server), 1);
  ASSERT_TRUE(sink.Wait("loginResult"));
  EXPECT_EQ(sink.Values("loginResult"), std::vector<int>{e_r_invalidAddress});
}

TEST_F(ClientTest, LoginGuardEndsASilentLoginAfter50Seconds) {
  rt::TestClock clock;
  peer::LoginScript script;
  script.reply = peer::LoginScript::e_silent;
  auto& server = AddServer(script);
  MakeSession();
  ASSERT_EQ(LoginTo(server), 1);
  ASSERT_TRUE(server.WaitReceived(e_sig_login));
  clock.Advance(49999);
  Tick();
  EXPECT_EQ(sink.Count("loginResult"), 0);
  EXPECT_EQ(session->GetState(), State::e_connecting);
  clock.Advance(1);
  Tick();
  ASSERT_TRUE(sink.Wait("loginResult"));
  EXPECT_EQ(sink.Values("loginResult"), std::vector<int>{e_r_timeout});
  EXPECT_TRUE(server.WaitClosed());
}

TEST_F(ClientTest, LoginGuardAlsoCoversTheSecondStep) {
  rt::TestClock clock;
  peer::LoginScript script;
  script.pologinReply = peer::LoginScript::e_silent;
  auto& server = AddServer(script);
  MakeSession();
  ASSERT_EQ(LoginTo(server), 1);
  ASSERT_TRUE(server.WaitReceived(e_sig_pologin));
  EXPECT_EQ(session->GetState(), State::e_authenticating);
  clock.Advance(50000);
  Tick();
  ASSERT_TRUE(sink.Wait("loginResult"));
  EXPECT_EQ(sink.Values("loginResult"), std::vector<int>{e_r_timeout});
}

TEST_F(ClientTest, ConnectFailureGives256) {
  uint16_t port;
  {
    peer::LoginServer gone;
    ASSERT_TRUE(gone.Start());
    port = gone.GetAddress().GetPort();
  }
  MakeSession();
  ASSERT_EQ(session->Login("127.0.0.1:" + std::to_string(port), "secret", BaseUserInfo(7, "", ""), 0, 0), 1);
  ASSERT_TRUE(sink.Wait("loginResult"));
  EXPECT_EQ(sink.Values("loginResult"), std::vector<int>{e_r_connectFail});
  EXPECT_EQ(session->GetState(), State::e_offline);
}

TEST_F(ClientTest, UnusableServerTextGives260) {
  MakeSession();
  // Refused at once, nothing reported.
  EXPECT_EQ(session->Login("", "secret", BaseUserInfo(7, "", ""), 0, 0), e_r_invalidAddress);
  EXPECT_EQ(session->Login("127.0.0.1:1", "secret", BaseUserInfo(), 0, 0), e_r_infoMissing);
  EXPECT_EQ(session->GetState(), State::e_offline);
  EXPECT_EQ(sink.Count("loginResult"), 0);
  // Fails in the resolver: reported.
  ASSERT_EQ(session->Login("127.0.0.1:notaport", "secret", BaseUserInfo(7, "", ""), 0, 0), 1);
  ASSERT_TRUE(sink.Wait("loginResult"));
  EXPECT_EQ(sink.Values("loginResult"), std::vector<int>{e_r_invalidAddress});
}

TEST_F(ClientTest, LoginWhileOnlineIs515AndChangesNothing) {
  auto& server = AddServer();
  MakeSession();
  GoOnline(server);
  const auto key = session->GetSessionData().GetSessionKey();
  EXPECT_EQ(LoginTo(server), e_r_duplicateLogin);
  EXPECT_EQ(session->GetState(), State::e_online);
  EXPECT_EQ(session->GetSessionData().GetSessionKey(), key);
  EXPECT_EQ(server.GetConnectionCount(), 1);
  EXPECT_EQ(session->SetUserSubState(e_subState_normal, ""), 1);
  EXPECT_TRUE(server.WaitReceived(e_sig_setUserSubState));
}

struct EndCase {
  const char* name;
  std::function<void(peer::LoginServer&, YMPClientSession&)> end;
  int reason;
  bool logoutSignal;
};

TEST_F(ClientTest, EveryWayAnOnlineSessionEnds) {
  const EndCase cases[] = {
      {"force offline", [](peer::LoginServer& s, YMPClientSession&) { s.ForceOffline(e_r_kicked); }, e_r_kicked,
       false},
      {"force offline without result",
       [](peer::LoginServer& s, YMPClientSession&) { s.Send(YMPSignal(e_sig_forceOffline)); }, e_r_unknownError,
       false},
      {"dropped", [](peer::LoginServer& s, YMPClientSession&) { s.Drop(); }, e_r_transportError, false},
      {"logout now", [](peer::LoginServer&, YMPClientSession& c) { EXPECT_EQ(c.Logout(1, 0), 1); }, 1, false},
      {"logout deferred", [](peer::LoginServer&, YMPClientSession& c) { EXPECT_EQ(c.Logout(5, 1), 1); }, 5, true},
      {"undecodable signal",
       [](peer::LoginServer& s, YMPClientSession&) { s.SendBlock(1, {'z', 'z', 0}); }, e_r_protocolError, false},
      {"unknown block flag",
       [](peer::LoginServer& s, YMPClientSession&) { s.SendBlock(2, {'8', '1', 'F', '|', 0}); }, e_r_protocolError,
       false},
  };
  MakeSession();
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& server = AddServer();
    GoOnline(server);
    c.end(server, *session);
    ASSERT_TRUE(sink.Wait("logout", ++n));
    EXPECT_EQ(sink.Values("logout").back(), c.reason);
    EXPECT_EQ(session->GetState(), State::e_offline);
    EXPECT_TRUE(server.WaitClosed());
    EXPECT_EQ(server.CountReceived(e_sig_logout), c.logoutSignal ? 1 : 0);
    EXPECT_EQ(session->Logout(3, 0), 0); // offline: nothing more
  }
  EXPECT_EQ(sink.Count("logout"), n);
}

TEST_F(ClientTest, ASecondDeferredLogoutKeepsTheFirstReason) {
  auto& server = AddServer();
  MakeSession();
  GoOnline(server);
  EXPECT_EQ(session->Logout(5, 1), 1);
  session->Logout(9, 1); // 1 while the first is pending, 0 once it is done
  ASSERT_TRUE(sink.Wait("logout"));
  EXPECT_EQ(sink.Values("logout"), std::vector<int>{5});
}

// What overtakes a deferred logout before the pump's turn: the server's
// close, or the program's end (the frame asks for a deferred logout and the
// services are released at once). The deferred reason wins, and a server
// still there hears the logout.
TEST_F(ClientTest, WhatOvertakesADeferredLogoutBeforeTheTick) {
  struct Case {
    const char* name;
    std::function<void(peer::LoginServer&, YMPClientSession&)> overtake;
    bool logoutSignal;
  };
  const Case cases[] = {
      {"peer close", [](peer::LoginServer& s, YMPClientSession&) { s.Drop(); }, false},
      {"logout now", [](peer::LoginServer&, YMPClientSession& c) { EXPECT_EQ(c.Logout(1, 0), 1); }, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& server = AddServer();
    MakeSession();
    GoOnline(server);
    // Hold the pump inside a tick while the logout is requested and
    // overtaken, so both are waiting when it goes on.
    std::mutex gate;
    std::unique_lock<std::mutex> hold(gate);
    std::atomic<bool> held{false};
    sink.onTick = [&] {
      held = true;
      std::lock_guard<std::mutex> wait(gate);
    };
    Tick();
    ASSERT_TRUE(testsupport::Eventually([&] { return held.load(); }));
    EXPECT_EQ(session->Logout(5, 1), 1);
    c.overtake(server, *session);
    hold.unlock();
    ASSERT_TRUE(sink.Wait("logout", ++n));
    EXPECT_EQ(sink.Values("logout").back(), 5);
    if (c.logoutSignal) {
      EXPECT_TRUE(server.WaitClosed());
      EXPECT_EQ(server.CountReceived(e_sig_logout), 1);
    }
    session.reset(); // no tick may run the hook once its locals are gone
    sink.onTick = nullptr;
  }
}

TEST_F(ClientTest, PlainLoginAckIsOnlyLookedForBeforeTheFirstSignal) {
  auto& server = AddServer();
  MakeSession();
  GoOnline(server);
  // The same bytes that were accepted in the clear during the login now
  // go through the session cipher and are no login acknowledgement.
  YMPSignal ack(e_sig_loginAck);
  Sig::LoginAck(&ack).SetResult(e_r_authFail);
  std::vector<uint8_t> text;
  ack.Encode(text);
  PBYTEArray frame(text.size() + 3);
  frame[0] = 0;
  frame[1] = uint8_t(text.size() + 1);
  frame[2] = 1;
  std::copy(text.begin(), text.end(), frame.begin() + 3);
  ASSERT_TRUE(server.SendRaw(frame));
  // The client may already have closed on the garbled block, so this send
  // can fail; either ending is checked below.
  (void)server.Send(YMPSignal(e_sig_notify));
  ASSERT_TRUE(testsupport::Eventually([&] { return sink.Count("notify") == 1 || sink.Count("logout") == 1; }));
  EXPECT_EQ(sink.Values("loginResult"), std::vector<int>{1});
  if (sink.Count("logout")) {
    EXPECT_EQ(sink.Values("logout"), std::vector<int>{e_r_protocolError});
  }
}

TEST_F(ClientTest, ResolverAnswerForAnEarlierServerTextIsIgnored) {
  auto& server = AddServer();
  MakeSession();
  ASSERT_EQ(LoginTo(server), 1);
  // An answer for a text this login did not ask for changes nothing.
  session->OnResolved(nullptr, true, AsyncNameResolver::Param("127.0.0.1:9", 1800),
                      IPPort(PIPSocket::Address::GetLoopback(), 9));
  ASSERT_TRUE(sink.Wait("loginResult"));
  EXPECT_EQ(sink.Values("loginResult"), std::vector<int>{1});
  EXPECT_EQ(session->GetSessionData().GetServerAddress(), server.GetAddress());
}

TEST_F(ClientTest, LoginsAgainAndAgainHoldOneServerLookupAndTheLastOneConnects) {
  constexpr int kLogins = 50;
  auto& server = AddServer();
  MakeSession();
  HeldLookups lookups;
  const std::string port = std::to_string(server.GetAddress().GetPort());
  const BaseUserInfo user = server.GetScript().user;
  for (int i = 1; i <= kLogins; ++i) {
    ASSERT_EQ(session->Login("login" + std::to_string(i) + ".test:" + port, "secret", user, 0, 0), 1);
    if (i < kLogins) {
      ASSERT_EQ(session->Logout(e_r_interrupted, 0), 1);
    }
  }
  ASSERT_TRUE(testsupport::Eventually([&] { return lookups.Names().size() == 1; }));
  EXPECT_EQ(lookups.MaxInFlight(), 1);
  lookups.Release();
  ASSERT_TRUE(sink.Wait("loginResult", kLogins));
  EXPECT_EQ(sink.Values("loginResult").back(), 1);
  EXPECT_EQ(lookups.Names(), (std::vector<std::string>{"login1.test", "login" + std::to_string(kLogins) + ".test"}));
  EXPECT_EQ(session->GetSessionData().GetServerAddress(), server.GetAddress());
}

// The login server's lookup answers while the session is being destroyed:
// the session has logged out and waits for it before any part goes, so the
// answer connects nothing and reaches a whole object.
TEST_F(ClientTest, DestroyedWhileTheServerIsLookedUp) {
  auto& server = AddServer();
  MakeSession();
  HeldLookups lookups;
  const std::string port = std::to_string(server.GetAddress().GetPort());
  ASSERT_EQ(session->Login("slow.test:" + port, "secret", server.GetScript().user, 0, 0), 1);
  ASSERT_TRUE(testsupport::Eventually([&] { return lookups.Names().size() == 1; }));
  std::atomic<bool> destroyed{false};
  std::thread destroyer([&] {
    session.reset();
    destroyed = true;
  });
  // The destructor's logout reports first; a lookup answered before it
  // would have connected a live session.
  EXPECT_TRUE(testsupport::Eventually([&] { return sink.Count("loginResult") == 1; }));
  EXPECT_FALSE(destroyed.load()); // held by the lookup
  lookups.Release();
  destroyer.join();
  EXPECT_EQ(sink.Values("loginResult"), std::vector<int>{e_r_interrupted});
  EXPECT_EQ(server.GetConnectionCount(), 0);
}

TEST_F(ClientTest, AGuiThreadWaitingForTheStateLockAnswersTheGuidQuery) {
  // The desktop answers the guid query by a synchronous message to the GUI
  // thread, while the pump holds the state lock; the GUI thread may be
  // waiting for that lock in Logout at the same moment.
  msgwin::RegisterWindowClass("ClientTestGui");
  const msgwin::WindowHandle window =
      msgwin::CreateWindow("ClientTestGui", [](unsigned message, msgwin::WParam, msgwin::LParam lparam) {
        if (message == 0x8070)
          *reinterpret_cast<std::vector<uint8_t>*>(lparam) = {0x42, 0x00};
        return msgwin::LResult(1);
      });
  ASSERT_NE(window, 0u);
  std::atomic<bool> asking{false};
  sink.onLastGUID = [&](std::vector<uint8_t>& guid) {
    asking = true;
    msgwin::Send(window, 0x8070, 0, reinterpret_cast<msgwin::LParam>(&guid));
  };
  peer::LoginScript script;
  script.pologinReply = peer::LoginScript::e_silent;
  auto& server = AddServer(script);
  MakeSession();
  ASSERT_EQ(LoginTo(server), 1);
  ASSERT_TRUE(testsupport::Eventually([&] { return asking.load(); }));
  EXPECT_EQ(session->Logout(1, 0), 1); // would never return if it only waited
  EXPECT_EQ(sink.Values("loginResult"), std::vector<int>{e_r_interrupted});
  ASSERT_TRUE(server.WaitReceived(e_sig_pologin));
  YMPSignal pologin = *server.FindReceived(e_sig_pologin);
  EXPECT_EQ(Sig::Pologin(&pologin).GetLastGUID(), (std::vector<uint8_t>{0x42, 0x00}));
  sink.onLastGUID = nullptr;
  msgwin::DestroyWindow(window);
}

TEST_F(ClientTest, LogoutWhileAuthenticatingReports772) {
  peer::LoginScript script;
  script.pologinReply = peer::LoginScript::e_silent;
  auto& server = AddServer(script);
  MakeSession();
  ASSERT_EQ(LoginTo(server), 1);
  ASSERT_TRUE(server.WaitReceived(e_sig_pologin));
  ASSERT_TRUE(testsupport::Eventually([&] { return session->GetState() == State::e_authenticating; }));
  EXPECT_EQ(session->Logout(1, 0), 1);
  EXPECT_EQ(sink.Values("loginResult"), std::vector<int>{e_r_interrupted});
  EXPECT_EQ(sink.Count("logout"), 0);
}

struct StepTwoCase {
  const char* name;
  peer::LoginScript::Reply reply;
  bool garble;
  int expected;
};

TEST_F(ClientTest, SecondStepFailures) {
  const StepTwoCase cases[] = {
      {"refused", peer::LoginScript::e_refuse, false, e_r_authFail},
      {"user information does not decode", peer::LoginScript::e_accept, true, e_r_protocolError},
      {"dropped", peer::LoginScript::e_drop, false, e_r_transportError},
  };
  MakeSession();
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    peer::LoginScript script;
    script.pologinReply = c.reply;
    script.garbleUserInfo = c.garble;
    auto& server = AddServer(script);
    ASSERT_EQ(LoginTo(server), 1);
    ASSERT_TRUE(sink.Wait("loginResult", ++n));
    EXPECT_EQ(sink.Values("loginResult").back(), c.expected);
    EXPECT_EQ(session->GetState(), State::e_offline);
  }
  EXPECT_EQ(sink.Count("userInfo"), 0);
}

TEST_F(ClientTest, WrongPasswordFailsAtTheSecondStep) {
  auto& server = AddServer();
  MakeSession();
  ASSERT_EQ(LoginTo(server, "not the password"), 1);
  ASSERT_TRUE(sink.Wait("loginResult"));
  EXPECT_EQ(sink.Values("loginResult"), std::vector<int>{e_r_authFail});
}

TEST_F(ClientTest, TheSessionIsReusedForTheNextLogin) {
  auto& server = AddServer();
  MakeSession();
  GoOnline(server);
  EXPECT_EQ(session->Logout(1, 0), 1);
  const auto firstKey = session->GetSessionData().GetSessionKey();
  auto& next = AddServer();
  ASSERT_EQ(LoginTo(next), 1);
  ASSERT_TRUE(sink.Wait("loginResult", 2));
  EXPECT_EQ(sink.Values("loginResult"), (std::vector<int>{1, 1}));
  EXPECT_TRUE(next.WaitOnline());
  EXPECT_NE(session->GetSessionData().GetSessionKey(), firstKey);
}

TEST_F(ClientTest, KeepAliveProbesAndLosesAMuteServer) {
  rt::TestClock clock;
  PTrace::Capture capture(4);
  auto& server = AddServer();
  MakeSession();
  GoOnline(server);
  clock.Advance(180000);
  Tick();
  ASSERT_TRUE(testsupport::Eventually([&] { return server.GetProbesReceived() == 1; }));
  // The clock moves on only once the answer is in.
  ASSERT_TRUE(testsupport::Eventually(
      [&] { return capture.Contains("YMPClientSession received signal type=e_sig_roundTripAck"); }));
  // The answer keeps the session: nothing is lost 100 s later.
  clock.Advance(100000);
  Tick();
  EXPECT_EQ(sink.Count("logout"), 0);

  peer::LoginScript mute = server.GetScript();
  mute.answerProbes = false;
  server.SetScript(mute);
  clock.Advance(80000);
  Tick();
  ASSERT_TRUE(testsupport::Eventually([&] { return server.GetProbesReceived() == 2; }));
  clock.Advance(99999);
  Tick();
  EXPECT_EQ(sink.Count("logout"), 0);
  clock.Advance(1);
  Tick();
  ASSERT_TRUE(sink.Wait("logout"));
  EXPECT_EQ(sink.Values("logout"), std::vector<int>{e_r_transportError});
}

TEST_F(ClientTest, ProbesFromTheServerCarryTheOnlineCount) {
  auto& server = AddServer();
  MakeSession();
  GoOnline(server);
  YMPSignal probe(e_sig_roundTrip);
  Sig::RoundTrip(&probe).SetOnlineCount(321);
  ASSERT_TRUE(server.Send(probe));
  ASSERT_TRUE(testsupport::Eventually([&] { return session->GetSessionData().GetOnlineCount() == 321; }));
}

TEST_F(ClientTest, PasswordNormalisation) {
  const std::string md5 = "0123456789abcdef0123456789ABCDEF";
  EXPECT_EQ(YMPClientSession::NormalisePassword(md5), "0123456789abcdef0123456789abcdef");
  const std::string shorter(31, 'a');
  std::string hex;
  for (int i = 0; i < 31; ++i)
    hex += "61";
  EXPECT_EQ(YMPClientSession::NormalisePassword(shorter), hex);
  EXPECT_EQ(YMPClientSession::NormalisePassword("Ab"), "4162");
  // The wire form is what counts: two characters of GBK are four bytes.
  EXPECT_EQ(YMPClientSession::NormalisePassword("密码"), std::string(YMPCypher::Hex(YMPText::ToWire("密码").data(), 4)));
  EXPECT_EQ(YMPClientSession::NormalisePassword("Ab"), peer::LoginServer::NormalisePassword("Ab"));
}

TEST_F(ClientTest, YmpUrlSchemeIsKnown) {
  auto scheme = rt::FindUrlScheme("ymp");
  ASSERT_TRUE(scheme);
  EXPECT_EQ(scheme->defaultPort, 1800);
  EXPECT_TRUE(scheme->hasUsername && scheme->hasPassword && scheme->hasHostPort && scheme->hasPath &&
              scheme->hasQuery);
  EXPECT_FALSE(scheme->hasParameters || scheme->hasFragment);
  EXPECT_FALSE(scheme->defaultToUserIfNoAt);
  EXPECT_TRUE(scheme->defaultHostToLocal);
  EXPECT_FALSE(scheme->relativeImpliesScheme);
  PURL url("ymp://agent:pw@login.example/path?x=1");
  EXPECT_EQ(url.GetScheme(), "ymp");
  EXPECT_EQ(url.GetPort(), 1800);
  EXPECT_EQ(url.GetUserName(), "agent");
  // Without "@" the text is the host; without a host it is this machine.
  EXPECT_EQ(PURL("ymp://login.example").GetHostName(), "login.example");
  PURL local("ymp://agent@:1810/");
  EXPECT_EQ(local.GetHostName(), "localhost");
  EXPECT_EQ(local.GetPort(), 1810);
  EXPECT_FALSE(PURL().Parse("ymp:login.example/path"));
}

} // namespace
