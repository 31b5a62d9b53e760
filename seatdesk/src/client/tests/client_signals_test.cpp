// The online session against the loopback login server: interactions with
// their acknowledgements and expiry, presence, server information with its
// address fallback, and the dispatch of every signal the session knows.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <random>

#include "client_test_util.h"
#include "runtime/tick.h"
#include "runtime/trace.h"
#include "testsupport/eventually.h"

using namespace clienttest;

namespace {

// The receiver of every interaction these tests send; its user ID, name and number are all set.
const BaseUserInfo kTo(2002, "客户", "13800000000");
// The sender, with all three fields set, so that SendInteract writes the from element; a default
// BaseUserInfo would leave it out.
const BaseUserInfo kFrom(1001, "坐席一号", "8001");

// Builds a notify signal whose only element is the given content, to use as an interaction body;
// two bodies built from the same text compare equal.
YMPSignal Body(const std::string& text) {
  YMPSignal body(e_sig_notify);
  body.SetString(e_ele_content, text);
  return body;
}

// Each test gets a fresh session bound to the pump group before it starts; Online() adds a login
// server running the given script and waits until both ends are online.
class SignalsTest : public ClientTest {
protected:
  void SetUp() override {
    ClientTest::SetUp();
    MakeSession();
  }
  peer::LoginServer& Online(const peer::LoginScript& script = {}) {
    auto& server = AddServer(script);
    GoOnline(server);
    return server;
  }
};

// The guid has a zero byte in the middle, so matching all five bytes shows the guid is not cut
// short at the zero.
TEST_F(SignalsTest, InteractionIsSentWholeAndMatchedToItsAcknowledgement) {
  auto& server = Online();
  const std::vector<uint8_t> guid{1, 2, 3, 0, 4};
  ASSERT_EQ(session->SendInteract(kTo, kFrom, Body("第一条"), e_interactType_message, guid, 1), 1);
  ASSERT_TRUE(server.WaitReceived(e_sig_interact));
  auto sent = server.FindReceived(e_sig_interact);
  Sig::Interact wrap(&*sent);
  BaseUserInfo to, from;
  ASSERT_TRUE(wrap.GetTo(to));
  ASSERT_TRUE(wrap.GetFrom(from));
  EXPECT_EQ(to, kTo);
  EXPECT_EQ(from, kFrom);
  YMPSignal body;
  ASSERT_TRUE(wrap.GetBody(body));
  EXPECT_EQ(body, Body("第一条"));
  EXPECT_EQ(wrap.GetType(), unsigned(e_interactType_message));
  EXPECT_EQ(wrap.GetGUID(), guid);
  // serviceFlag 1 was passed, so the flag element must be present and true.
  EXPECT_TRUE(wrap.GetServiceFlag());
  EXPECT_NE(wrap.GetSeqNumber(), 0u);

  // The loopback server acknowledges by default, so one ack arrives, matched by sequence number to
  // the signal the server received.
  ASSERT_TRUE(sink.Wait("interactAck"));
  auto acks = sink.Get(sink.acks);
  ASSERT_EQ(acks.size(), 1u);
  EXPECT_EQ(acks[0].result, unsigned(e_r_ok));
  EXPECT_EQ(acks[0].seqNumber, wrap.GetSeqNumber());
  EXPECT_EQ(acks[0].request, *sent);
  // Taking the acknowledged interaction empties the pending table.
  EXPECT_EQ(session->GetPendingInteractCount(), 0u);
}

TEST_F(SignalsTest, InteractionWithoutSenderOrGuidLeavesThoseOut) {
  auto& server = Online();
  // A default BaseUserInfo has a zero ID and empty name and number, so SendInteract skips SetFrom;
  // the empty guid and serviceFlag 0 are meant to leave their elements out too.
  ASSERT_EQ(session->SendInteract(kTo, BaseUserInfo(), Body("x"), e_interactType_phone, {}, 0), 1);
  ASSERT_TRUE(server.WaitReceived(e_sig_interact));
  auto sent = server.FindReceived(e_sig_interact);
  EXPECT_FALSE(sent->HasElement(e_ele_from));
  EXPECT_FALSE(sent->HasElement(e_ele_guid));
  EXPECT_FALSE(sent->HasElement(e_ele_serviceFlag));
}

TEST_F(SignalsTest, UnansweredInteractionsExpireTogetherInSequenceOrder) {
  // The test clock is in place before anything is sent, so the deadlines of both interactions are
  // set against it.
  rt::TestClock clock;
  peer::LoginScript script;
  script.ackInteracts = false;
  auto& server = Online(script);
  ASSERT_EQ(session->SendInteract(kTo, kFrom, Body("a"), e_interactType_message, {}, 0), 1);
  ASSERT_EQ(session->SendInteract(kTo, kFrom, Body("b"), e_interactType_message, {}, 0), 1);
  ASSERT_TRUE(server.WaitReceived(e_sig_interact, 2));
  // One millisecond short of 20000 nothing may expire; the next millisecond expires both
  // interactions in the same tick.
  clock.Advance(19999);
  Tick();
  EXPECT_EQ(sink.Count("interactAck"), 0);
  clock.Advance(1);
  Tick();
  ASSERT_TRUE(sink.Wait("interactAck", 2));
  auto acks = sink.Get(sink.acks);
  ASSERT_EQ(acks.size(), 2u);
  for (const auto& ack : acks)
    EXPECT_EQ(ack.result, unsigned(e_r_timeout));
  // For example, a first number of 0xFFFFFFFF and a second of 0 give an int32 difference of -1,
  // which is still less than zero.
  EXPECT_LT(int32_t(acks[0].seqNumber - acks[1].seqNumber), 0); // the numbers may wrap
  for (int i = 0; i < 2; ++i) {
    YMPSignal sent = *server.FindReceived(e_sig_interact, i);
    const unsigned seq = Sig::Interact(&sent).GetSeqNumber();
    // The acks are looked up by sequence number, so this check does not depend on the order in
    // which the server recorded the two sends.
    const auto& ack = acks[0].seqNumber == seq ? acks[0] : acks[1];
    EXPECT_EQ(ack.seqNumber, seq);
    EXPECT_EQ(ack.request, sent);
  }

  // A late answer for an expired interaction finds nothing.
  PTrace::Capture capture(1);
  YMPSignal late(e_sig_interactAck);
  // The late answer reuses a sequence number that has already been reported as timed out.
  Sig::InteractAck(&late).SetSeqNumber(acks[0].seqNumber);
  Sig::InteractAck(&late).SetResult(e_r_ok);
  ASSERT_TRUE(server.Send(late));
  // The interaction was already taken from the table, so HandleInteractAck finds nothing and
  // OnSignal traces the failure instead of reporting an ack.
  ASSERT_TRUE(testsupport::Eventually(
      [&] { return capture.Contains(" failed to process signal type=e_sig_interactAck, peer="); }));
  // The late answer adds no ack and does not end the session.
  EXPECT_EQ(sink.Count("interactAck"), 2);
  EXPECT_EQ(session->GetState(), YMPClientSession::e_online);
}

TEST_F(SignalsTest, InteractionThatCannotBeSentLeavesNoCopy) {
  rt::TestClock clock;
  Online();
  // The body still fits a block, the interaction around it does not: the
  // send is refused before anything goes out.
  const YMPSignal body = Body(std::string(65450, 'x'));
  // The body alone is under the encoded limit, but the to, from, type and sequence elements push
  // the whole interaction over it, so SendSignal fails.
  ASSERT_LT(body.GetLength(), YMPSignal::kMaxEncodedLength);
  // SendInteract adds the interaction to the pending table before sending and removes it again
  // when the send fails, so no copy can time out later.
  EXPECT_EQ(session->SendInteract(kTo, kFrom, body, e_interactType_message, {}, 0), 0);
  EXPECT_EQ(session->GetPendingInteractCount(), 0u);
  clock.Advance(20000);
  Tick();
  EXPECT_EQ(sink.Count("interactAck"), 0);
}

// Straight after SetUp the session is offline, and both senders return 0 before they build
// anything.
TEST_F(SignalsTest, NothingIsSentWhileOffline) {
  EXPECT_EQ(session->SendInteract(kTo, kFrom, Body("a"), e_interactType_message, {}, 0), 0);
  EXPECT_EQ(session->SetUserSubState(e_subState_busy, ""), 0);
  EXPECT_EQ(session->GetPendingInteractCount(), 0u);
}

// Only the sub state is checked; the empty description is passed through as given.
TEST_F(SignalsTest, PresenceChangeCarriesStateAndDescription) {
  auto& server = Online();
  ASSERT_EQ(session->SetUserSubState(e_subState_phone, ""), 1);
  ASSERT_TRUE(server.WaitReceived(e_sig_setUserSubState));
  auto sent = server.FindReceived(e_sig_setUserSubState);
  EXPECT_EQ(Sig::SetUserSubState(&*sent).GetSubState(), unsigned(e_subState_phone));
}

// One row per case: which helper element is set and to what text, and the address and port
// expected in that helper's slot afterwards.
struct ServerInfoCase {
  const char* name;
  int tag;
  const char* text; // nullptr: element absent
  int slot;         // 0 reflector, 1 udpProxy, 2 fx
  const char* address; // nullptr: the login server's address
  uint16_t port;
};

TEST_F(SignalsTest, ServerInformationStoresHelperAddressesWithFallback) {
  const ServerInfoCase cases[] = {
      {"asterisk with port", e_ele_reflectorListener, "*:1999", 0, nullptr, 1999},
      {"absent", e_ele_reflectorListener, nullptr, 0, nullptr, 1890},
      {"dotted without port", e_ele_udpProxy, "10.1.2.3", 1, "10.1.2.3", 1892},
      {"any-address", e_ele_fxListener, "0.0.0.0:1500", 2, nullptr, 1500},
      {"name", e_ele_fxListener, "localhost:1431", 2, "127.0.0.1", 1431},
      {"empty", e_ele_fxListener, "", 2, nullptr, 1430},
  };
  auto& server = Online();
  // The login server's address is read once, after login, as the fallback for helpers that have no
  // usable host.
  const IPPort login = session->GetSessionData().GetServerAddress();
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    YMPSignal info(e_sig_serverInfo);
    Sig::ServerInfo wrap(&info);
    wrap.SetName(c.name);
    // A different online count for each report (100, 101, …) shows which report the stored data
    // came from.
    wrap.SetOnlineCount(100 + unsigned(n));
    if (c.text)
      info.SetString(c.tag, c.text);
    ASSERT_TRUE(server.Send(info));
    // n is raised here, so from this line on the current case's count is 100 + n - 1.
    ASSERT_TRUE(sink.Wait("serverInfo", ++n));
    const auto& data = session->GetSessionData();
    IPPort got[3] = {data.GetReflectorAddress(), data.GetUdpProxyAddress(), data.GetFxAddress()};
    // In the "asterisk with port", "any-address" and "empty" rows the parsed host is the
    // any-address; StoreServerInfo replaces it with the login server's host and keeps the port.
    IPPort expected(c.address ? PIPSocket::Address(std::string(c.address)) : login.GetAddress(), c.port);
    EXPECT_EQ(got[c.slot], expected);
    EXPECT_EQ(data.GetServerName(), c.name);
    EXPECT_EQ(data.GetOnlineCount(), 100 + n - 1);
    // The sink read the reflector address while it was being notified; matching the stored one
    // shows the store happens before the report.
    EXPECT_EQ(sink.Get(sink.reflectorAtReport), data.GetReflectorAddress());
  }
}

TEST_F(SignalsTest, ServerInformationLookupAfterTheSessionEndedIsDropped) {
  // The lookup is held until the session has logged out.
  struct RestoreLookup {
    // Puts the system resolver back even when an assertion returns early.
    ~RestoreLookup() { PIPSocket::SetHostLookup(nullptr); }
  } restore;
  std::mutex gate;
  // The test holds the gate, so the lookup blocks in its lock_guard until the test unlocks it.
  std::unique_lock<std::mutex> held(gate);
  std::atomic<bool> asked{false};
  PIPSocket::SetHostLookup([&](const std::string&, PIPSocket::Address& address) {
    asked = true;
    std::lock_guard<std::mutex> wait(gate);
    address = PIPSocket::Address::GetLoopback();
    return true;
  });
  auto& server = Online();
  YMPSignal info(e_sig_serverInfo);
  info.SetString(e_ele_fxListener, "localhost:1431");
  ASSERT_TRUE(server.Send(info));
  // Waits until the lookup is running on its own thread, so the logout below happens while the
  // lookup is still open.
  ASSERT_TRUE(testsupport::Eventually([&] { return asked.load(); }));
  // The logout is immediate (deferred 0); the session is offline before the lookup can answer, so
  // CompleteServerInfo returns early.
  ASSERT_EQ(session->Logout(1, 0), 1);
  held.unlock();
  session.reset(); // waits for the lookup; its answer must reach nobody
  EXPECT_EQ(sink.Count("serverInfo"), 0);
}

// A server information carrying the given name and this fx text; a host name in the text sends it
// down the lookup path.
YMPSignal ServerInfoNaming(const std::string& name, const std::string& fx) {
  YMPSignal info(e_sig_serverInfo);
  Sig::ServerInfo(&info).SetName(name);
  info.SetString(e_ele_fxListener, fx);
  return info;
}

TEST_F(SignalsTest, AFloodOfServerInformationHoldsOneLookupAndTheNewestWins) {
  constexpr int kSignals = 300;
  auto& server = Online();
  // Created after login, so the lookup of the login server's own address went through the usual
  // resolver and is neither held nor counted.
  HeldLookups lookups;
  for (int i = 1; i <= kSignals; ++i)
    ASSERT_TRUE(server.Send(ServerInfoNaming("info" + std::to_string(i), "fx" + std::to_string(i) + ".test:1431")));
  // The notify is handled only after the 300 server informations sent before it.
  ASSERT_TRUE(server.Send(YMPSignal(e_sig_notify)));
  ASSERT_TRUE(sink.Wait("notify")); // every server information has been handled
  // The first lookup may still be on its way to a pool thread; once there it
  // is held, and no later one may join it.
  ASSERT_TRUE(testsupport::Eventually([&] { return lookups.MaxInFlight() > 0; }));
  // While the first lookup is held, the later ones wait, and no second lookup runs beside it.
  EXPECT_EQ(lookups.MaxInFlight(), 1);
  EXPECT_EQ(lookups.Names().size(), 1u);
  lookups.Release();

  ASSERT_TRUE(sink.Wait("serverInfo"));
  // After the release, exactly one more lookup runs, and it is for the newest name.
  ASSERT_TRUE(testsupport::Eventually([&] { return lookups.Names().size() == 2; }));
  // The first lookup was overtaken: its answer is dropped, the last one's kept.
  EXPECT_EQ(lookups.Names(), (std::vector<std::string>{"fx1.test", "fx" + std::to_string(kSignals) + ".test"}));
  // Waiting for both lookups makes sure the first answer has come back and been dropped for its
  // outdated ticket before the count is checked.
  session->WaitForLookups();
  EXPECT_EQ(sink.Count("serverInfo"), 1);
  EXPECT_EQ(session->GetSessionData().GetServerName(), "info" + std::to_string(kSignals));
  // HeldLookups answers every lookup with the loopback address; the port is taken from the text.
  EXPECT_EQ(session->GetSessionData().GetFxAddress(), IPPort(PIPSocket::Address::GetLoopback(), 1431));
}

TEST_F(SignalsTest, ANewerDottedServerInformationWinsOverAnOlderStillLookedUp) {
  auto& server = Online();
  HeldLookups lookups;
  ASSERT_TRUE(server.Send(ServerInfoNaming("named", "fx.test:1431")));
  ASSERT_TRUE(testsupport::Eventually([&] { return lookups.Names().size() == 1; }));
  // A dotted text needs no lookup: it is reported at once and raises the ticket, so the held named
  // answer no longer matches.
  ASSERT_TRUE(server.Send(ServerInfoNaming("dotted", "10.9.8.7:1500")));
  ASSERT_TRUE(sink.Wait("serverInfo"));
  lookups.Release();
  session->WaitForLookups(); // the older answer has come and gone
  EXPECT_EQ(sink.Count("serverInfo"), 1);
  EXPECT_EQ(session->GetSessionData().GetServerName(), "dotted");
  // The named lookup answered later with loopback, but its ticket was stale, so the dotted address
  // stays.
  EXPECT_EQ(session->GetSessionData().GetFxAddress(), IPPort(PIPSocket::Address(std::string("10.9.8.7")), 1500));
}

TEST_F(SignalsTest, ServerInformationBeforeOnlineIsKeptWhetherNamedOrDotted) {
  peer::LoginScript script;
  // With no pologin reply the session stays in authenticating, and CompleteServerInfo only drops
  // answers while offline.
  script.pologinReply = peer::LoginScript::e_silent; // the session stays authenticating
  auto& server = AddServer(script);
  ASSERT_EQ(LoginTo(server), 1);
  ASSERT_TRUE(server.WaitReceived(e_sig_pologin));
  ASSERT_EQ(session->GetState(), YMPClientSession::e_authenticating);
  const struct {
    const char* fx;
    IPPort expected;
  } cases[] = {
      {"10.1.1.1:1500", IPPort(PIPSocket::Address(std::string("10.1.1.1")), 1500)},
      {"localhost:1501", IPPort(PIPSocket::Address::GetLoopback(), 1501)},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fx);
    // The fx text doubles as the server name, so each report can be told apart by name.
    ASSERT_TRUE(server.Send(ServerInfoNaming(c.fx, c.fx)));
    ASSERT_TRUE(sink.Wait("serverInfo", ++n));
    EXPECT_EQ(session->GetSessionData().GetFxAddress(), c.expected);
    EXPECT_EQ(session->GetSessionData().GetServerName(), c.fx);
  }
  EXPECT_EQ(session->GetState(), YMPClientSession::e_authenticating);
}

TEST_F(SignalsTest, EverySignalGoesToItsOwnEvent) {
  auto& server = Online();
  YMPSignal baseUser(e_sig_baseUserInfo);
  kTo.Write(baseUser);
  YMPSignal group(e_sig_baseGroupInfo);
  BaseGroupInfo(77, "售后组").Write(group);
  YMPSignal related(e_sig_relatedUsers);
  Sig::RelatedUsers(&related).SetDataBlockText("5:100_1,101_0");
  YMPSignal userData(e_sig_userData);
  userData.SetString(e_ele_value, "k=v");
  YMPSignal notify(e_sig_notify);
  notify.SetString(e_ele_content, "通知");
  YMPSignal interact(e_sig_interact);
  Sig::Interact(&interact).SetFrom(kTo);
  for (const auto* s : {&baseUser, &group, &related, &userData, &notify, &interact})
    ASSERT_TRUE(server.Send(*s));
  ASSERT_TRUE(sink.Wait("interact"));
  // loginResult and userInfo were recorded during login; the six sent signals follow in the order
  // they were sent.
  EXPECT_EQ(sink.Names(), (std::vector<std::string>{"loginResult", "userInfo", "baseUserInfo", "baseGroupInfo",
                                                    "relatedUsers", "userData", "notify", "interact"}));
  EXPECT_EQ(sink.Get(sink.baseUsers).at(0), kTo);
  EXPECT_EQ(sink.Get(sink.groups).at(0), BaseGroupInfo(77, "售后组"));
  auto map = sink.Get(sink.related).at(0);
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map[100].groupID, 5);
  EXPECT_TRUE(map[100].flag);
  EXPECT_FALSE(map[101].flag);
  auto signals = sink.Get(sink.signals);
  // Index 0 holds the user information from login, so the sent signals start at index 1.
  EXPECT_EQ(signals.at(1), userData);
  EXPECT_EQ(signals.at(2), notify);
  EXPECT_EQ(signals.at(3), interact);
}

TEST_F(SignalsTest, UnexpectedSignalsAreDroppedWithAWarning) {
  auto& server = Online();
  PTrace::Capture capture(1);
  // OnSignal has no case for pologin or callSetup, so each goes to the default branch, which only
  // traces a warning.
  ASSERT_TRUE(server.Send(YMPSignal(e_sig_pologin)));
  ASSERT_TRUE(server.Send(YMPSignal(e_sig_callSetup)));
  ASSERT_TRUE(server.Send(YMPSignal(e_sig_notify)));
  // The notify sent afterwards shows the session kept reading past the two dropped signals.
  ASSERT_TRUE(sink.Wait("notify"));
  EXPECT_TRUE(capture.Contains("WARN\tYMPClientSession unexcepted signal type=e_sig_pologin, peer="));
  EXPECT_TRUE(capture.Contains("WARN\tYMPClientSession unexcepted signal type=e_sig_callSetup, peer="));
  EXPECT_EQ(session->GetState(), YMPClientSession::e_online);
}

TEST_F(SignalsTest, ASignalWhoseTypeHasNoHexDigitsIsTypeZeroAndDropped) {
  auto& server = Online();
  PTrace::Capture capture(1);
  const std::string text("zz|18=x\0", 9);
  // The block holds this text with its closing zero byte.
  ASSERT_TRUE(server.SendBlock(1, std::vector<uint8_t>(text.begin(), text.end())));
  ASSERT_TRUE(server.Send(YMPSignal(e_sig_notify)));
  ASSERT_TRUE(sink.Wait("notify"));
  EXPECT_TRUE(capture.Contains("WARN\tYMPClientSession unexcepted signal type=e_ele_null, peer="));
  // An unknown type is dropped like the ones above: no logout, and the session stays online.
  EXPECT_EQ(sink.Count("logout"), 0);
  EXPECT_EQ(session->GetState(), YMPClientSession::e_online);
}

TEST_F(SignalsTest, UserInformationIsMergedTagByTag) {
  peer::LoginScript script;
  // The login's user information carries these two tags; the userInfo signal below replaces the
  // first and adds a third.
  script.extraUserInfo.SetString(e_ele_userBalance, "100");
  script.extraUserInfo.SetString(e_ele_groupName, "一组");
  auto& server = Online(script);
  YMPSignal more(e_sig_userInfo);
  more.SetString(e_ele_userBalance, "250");
  more.SetString(e_ele_title, "组长");
  ASSERT_TRUE(server.Send(more));
  // The first userInfo event comes from login; the second is the signal sent here.
  ASSERT_TRUE(sink.Wait("userInfo", 2));
  YMPSignal stored = session->GetUserData().GetUserInfo();
  std::string value;
  ASSERT_TRUE(stored.GetString(e_ele_userBalance, value));
  EXPECT_EQ(value, "250");
  ASSERT_TRUE(stored.GetString(e_ele_groupName, value));
  EXPECT_EQ(value, "一组");
  ASSERT_TRUE(stored.GetString(e_ele_title, value));
  EXPECT_EQ(value, "组长");
  // The base user record is the one from login; merging other tags does not change it.
  EXPECT_EQ(session->GetUserData().GetBaseUserInfo(), script.user);
  EXPECT_EQ(sink.Get(sink.signals).back(), more);
}

TEST_F(SignalsTest, GarbageFromTheServerEndsTheSessionCleanly) {
  // Each round logs in to a new server and ends with one logout, so after round seed the logout
  // count equals seed (1, 2, 3).
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    auto& server = AddServer();
    GoOnline(server);
    std::mt19937 random(seed);
    std::vector<uint8_t> garbage(4096);
    for (auto& b : garbage)
      b = uint8_t(random());
    // Short blocks first, so that some are complete and reach the decoder.
    garbage[0] = 0;
    garbage[1] = 9;
    ASSERT_TRUE(server.SendRaw(garbage));
    // Dropping the connection makes sure the session ends even when no complete block gave the
    // decoder an error.
    server.Drop();
    ASSERT_TRUE(sink.Wait("logout", int(seed)));
    const int reason = sink.Values("logout").back();
    // An error from decoding ends the session through OnError with a protocol error, and a closed
    // connection through OnClosed with a transport error; either is accepted.
    EXPECT_TRUE(reason == e_r_protocolError || reason == e_r_transportError) << reason;
    EXPECT_EQ(session->GetState(), YMPClientSession::e_offline);
  }
}

} // namespace
