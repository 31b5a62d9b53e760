// The login flow against the loopback redirect and login servers, on the plain
// GUI loop with the test clock: a whole login to online, each failure of the
// HTTP steps and of the session, the step time-outs, Cancel and Close while a
// request runs, and what a login leaves in the trace.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "env/endpoints.h"
#include "env/env.h"
#include "login/login_flow.h"
#include "login/login_texts.h"
#include "msgwin/message_queue.h"
#include "network/socket_event_pump_manager.h"
#include "peer/login_server.h"
#include "peer_auth/auth_server.h"
#include "protocol/ymp_enums.h"
#include "runtime/settings.h"
#include "runtime/tick.h"
#include "runtime/trace.h"
#include "session/client.h"
#include "testsupport/eventually.h"
#include "user/user.h"
#include "util/server_queue.h"

namespace {

using namespace qel::login;
using qel::client::IClient;
namespace env = qel::env;

constexpr const char* kSign = "e70adc29320788f09dfdd8e23809b51c";

// Every status is kept, not just the last, so a test can ask whether a text was ever shown. A
// focus of 0 means SetFocus was never called.
class RecordingView : public LoginFlow::View {
public:
  void SetStatus(const std::string& text) override { statuses.push_back(text); }
  void EnableInputs(bool enable) override { inputsEnabled = enable; }
  void SetFocus(LoginFlow::Field field) override { focus = field; }
  void OnOnline() override { ++online; }

  std::string Status() const { return statuses.empty() ? std::string() : statuses.back(); }
  bool Showed(const std::string& text) const {
    return std::find(statuses.begin(), statuses.end(), text) != statuses.end();
  }

  std::vector<std::string> statuses;
  bool inputsEnabled = true;
  int focus = 0;
  int online = 0;
};

class LoginFlowTest : public ::testing::Test {
protected:
  // The pump manager is deleted first, so no socket pump of an earlier test carries over. The
  // globals the flow fills are emptied. Then comes a fresh client and a one-entry server queue
  // holding the loopback login server. The flow is built last, aimed at the auth server's address.
  void SetUp() override {
    SocketEventPumpManager::DeleteInstance();
    peer::LoginScript script;
    script.password = "ymp-pass";
    login = std::make_unique<peer::LoginServer>(script);
    ASSERT_TRUE(login->Start());
    ASSERT_TRUE(auth.Start());
    env::g_departments = {};
    env::g_extensions = {};
    env::g_homeUrl.clear();
    env::g_client = IClient::New();
    env::g_serverQueue = qel::util::IServerQueue::New({login->GetAddressText()}, "", "");
    flow = std::make_unique<LoginFlow>(view, auth.GetAddressText());
  }
  // The flow goes first, before the client, queue, user and login server it may still reach.
  // Pending GUI messages are served at the end, so nothing posted during teardown runs inside the
  // next test.
  void TearDown() override {
    flow.reset();
    env::g_client.reset();
    env::g_serverQueue.reset();
    env::g_currentUser.reset();
    login.reset();
    SocketEventPumpManager::DeleteInstance();
    msgwin::DispatchPending();
  }

  // Serves the GUI queue until `cond` holds, within a real-time limit (the
  // test clock stands still).
  static bool Serve(const std::function<bool()>& cond) {
    // The deadline uses steady_clock because the flow's own clock is the test clock, which moves
    // only when a test advances it.
    const auto end = std::chrono::steady_clock::now() + testsupport::kWaitLimit;
    while (!cond()) {
      if (std::chrono::steady_clock::now() > end)
        return false;
      // The loop sleeps only when nothing was dispatched, so a busy queue is drained without
      // delay.
      if (msgwin::DispatchPending() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // Serves what is already queued or arrives within a short while.
  static void Settle() {
    // This always runs the full 200 ms with no condition to stop early. It is used where a test
    // checks that nothing more happens.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (std::chrono::steady_clock::now() < end)
      if (msgwin::DispatchPending() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  bool Start() { return flow->Start("acme", "1001", "secret"); }
  // Ended holds on success and on failure alike, so one Serve call can wait for either ending.
  bool Ended() const { return view.online > 0 || !flow->IsInProgress(); }
  // The failed state: the text is shown, the inputs are back, the flow is idle and it never went
  // online.
  void ExpectFailedWith(const std::string& text) {
    EXPECT_EQ(view.Status(), text);
    EXPECT_TRUE(view.inputsEnabled);
    EXPECT_FALSE(flow->IsInProgress());
    EXPECT_EQ(view.online, 0);
  }
  // rfind at position 0 is a prefix test. The first target under /qel_auth is returned, or an
  // empty string when none arrived.
  std::string AuthTarget() const {
    for (const auto& target : auth.GetTargets())
      if (target.rfind("/qel_auth", 0) == 0)
        return target;
    return {};
  }

  // Declared before the servers and the flow, so it is built before them and destroyed after them.
  rt::TestClock clock;
  std::unique_ptr<peer::LoginServer> login;
  peer::AuthServer auth;
  RecordingView view;
  std::unique_ptr<LoginFlow> flow;
};

// Fields are checked account, then agent number, then password, and the first empty one is
// reported. So the all-empty case points at the account. Start refuses at once, without serving
// the queue.
TEST_F(LoginFlowTest, EmptyFieldsAreRefusedInOrderAndNothingIsSent) {
  struct Case {
    const char* account;
    const char* agent;
    const char* password;
    const char* text;
    int focus;
  };
  const Case cases[] = {
      {"", "", "", kTextEnterAccount, LoginFlow::e_fieldAccount},
      {"acme", "", "secret", kTextEnterAgentNumber, LoginFlow::e_fieldAgentNumber},
      {"acme", "1001", "", kTextEnterPassword, LoginFlow::e_fieldPassword},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(flow->Start(c.account, c.agent, c.password));
    EXPECT_EQ(view.Status(), c.text);
    EXPECT_EQ(view.focus, c.focus);
    EXPECT_TRUE(view.inputsEnabled);
  }
  EXPECT_FALSE(flow->IsInProgress());
  EXPECT_TRUE(auth.GetTargets().empty());
}

TEST_F(LoginFlowTest, AFullLoginEndsOnlineWithEveryResult) {
  // A queue already walked: only its reset lets the session find the server.
  while (!env::g_serverQueue->Next().empty()) {
  }
  // Before any reply is served, Start has already disabled the inputs and shown the starting text.
  ASSERT_TRUE(Start());
  EXPECT_FALSE(view.inputsEnabled);
  EXPECT_EQ(view.Status(), kTextStarting);
  ASSERT_TRUE(Serve([&] { return Ended(); }));
  ASSERT_EQ(view.online, 1) << view.Status();
  EXPECT_EQ(env::g_client->GetState(), IClient::e_clientOnline);
  EXPECT_TRUE(login->WaitOnline(testsupport::kWaitMs));

  const std::string query = std::string("?token=abc123&name=acme&ext=1001&sign=") + kSign + "&from=crm";
  // The token request comes first, then exactly one authentication, answered with the granted
  // code.
  EXPECT_EQ(auth.GetTargets(), (std::vector<std::string>{"/qel_token", "/qel_auth" + query}));
  EXPECT_EQ(auth.GetCodes(), std::vector<int>{peer::AuthServer::kGrantedCode});
  // The authentication goes out on a connection of its own, never resent.
  EXPECT_EQ(auth.Http().GetConnectionCount(), 2);

  EXPECT_EQ(env::g_account, "acme");
  EXPECT_EQ(env::g_agentNumber, "1001");
  EXPECT_EQ(env::g_password, "secret");
  EXPECT_EQ(env::g_ympExt, "8001");
  EXPECT_EQ(env::g_ympPassword, "ymp-pass");
  EXPECT_EQ(env::g_switchCode, "95105");
  // The home address is given the same query the authentication was sent with.
  EXPECT_EQ(env::g_homeUrl, "http://crm.test/home" + query);
  EXPECT_EQ(env::g_customerInfoUrl, "http://crm.test/customer");
  EXPECT_EQ(env::g_callLogUrl, "http://crm.test/calls");
  EXPECT_EQ(env::g_setPasswordUrl, "http://crm.test/password");
  EXPECT_EQ(env::g_bindPhoneUrl, "http://crm.test/bind");
  EXPECT_EQ(env::g_callingUrl, "http://crm.test/calling");
  EXPECT_EQ(env::g_departments.GetDepartments(), (env::DepartmentContainer::Map{{11, "一组"}, {12, "二组"}}));
  env::ExtensionContainer::Members members;
  env::g_extensions.GetMembers(11, members);
  EXPECT_EQ(members, (env::ExtensionContainer::Members{{22, "1002"}, {24, "1004"}}));
  // The session logged in with the deciphered credentials.
  ASSERT_NE(env::g_currentUser, nullptr);
  EXPECT_EQ(env::g_currentUser->GetUserNumber(), "8001");

  // Nothing of this login is still armed.
  clock.Advance(kLoginStepMs * 2);
  // Twice the step time with every timer due: neither the status nor the online count may change.
  Settle();
  EXPECT_EQ(view.online, 1);
  EXPECT_EQ(view.Status(), kTextStarting);
}

struct TokenFormCase {
  const char* name;
  peer::AuthScript::TokenForm form;
  std::string query;
};

void PrintTo(const TokenFormCase& c, std::ostream* os) { *os << c.name; }

class LoginFlowTokenFormTest : public LoginFlowTest, public ::testing::WithParamInterface<TokenFormCase> {};

// Each form of the token reply must reach the authentication and the home address unchanged,
// including the CR kept in the CRLF form's extra.
TEST_P(LoginFlowTokenFormTest, TheAuthRequestSaysExactlyWhatTheTokenReplyGave) {
  auto script = auth.GetScript();
  script.tokenForm = GetParam().form;
  auth.SetScript(script);
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Serve([&] { return Ended(); }));
  EXPECT_EQ(AuthTarget(), "/qel_auth" + GetParam().query);
  EXPECT_EQ(view.online, 1) << view.Status();
  EXPECT_EQ(env::g_homeUrl, "http://crm.test/home" + GetParam().query);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, LoginFlowTokenFormTest,
    ::testing::Values(
        TokenFormCase{"TwoLines", peer::AuthScript::e_lines,
                      "?token=abc123&name=acme&ext=1001&sign=e70adc29320788f09dfdd8e23809b51c&from=crm"},
        TokenFormCase{"CrLf", peer::AuthScript::e_crlfLines,
                      "?token=abc123&name=acme&ext=1001&sign=e70adc29320788f09dfdd8e23809b51c&from=crm%0D"},
        TokenFormCase{"OneLine", peer::AuthScript::e_oneLine,
                      "?token=abc123&name=acme&ext=1001&sign=d2a2d7be2c21b398f302c7084f50390a&"}),
    [](const auto& info) { return std::string(info.param.name); });

// script edits the auth server's replies. focusPassword expects the password field focused;
// otherwise focus must stay 0. The password stays "secret" except in the WrongPassword case.
struct SwitchCase {
  const char* name;
  std::function<void(peer::AuthScript&)> script;
  const char* text;
  bool focusPassword;
  const char* password = "secret";
};

void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }

class LoginFlowSwitchTest : public LoginFlowTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(LoginFlowSwitchTest, ShowsItsTextAndReenablesTheInputs) {
  auto script = auth.GetScript();
  GetParam().script(script);
  auth.SetScript(script);
  // Focus is reset so that 0 can only mean the flow never called SetFocus.
  view.focus = 0;
  ASSERT_TRUE(flow->Start("acme", "1001", GetParam().password));
  ASSERT_TRUE(Serve([&] { return Ended(); }));
  ExpectFailedWith(GetParam().text);
  EXPECT_EQ(view.focus, GetParam().focusPassword ? LoginFlow::e_fieldPassword : 0);
  // No session login was tried.
  EXPECT_EQ(login->GetConnectionCount(), 0);
  // The client is still idle, so the session step was never reached.
  EXPECT_EQ(env::g_client->GetState(), IClient::e_clientIdle);
}

using S = peer::AuthScript;
// Builds a case whose reply carries a forced code. The focus flag is left false except for the
// wrong-password codes 103 and 104.
SwitchCase Forced(const char* name, int code, const char* text, bool focus = false) {
  return {name, [code](S& s) { s.codeForm = S::e_forced, s.code = code; }, text, focus};
}

// Every HTTP fault of either step shows the network failure. A reply that arrives but has a
// missing or bad code, malformed XML or missing or bad info shows the server time-out text
// instead.
INSTANTIATE_TEST_SUITE_P(
    Switches, LoginFlowSwitchTest,
    ::testing::Values(
        SwitchCase{"TokenEmpty", [](S& s) { s.tokenForm = S::e_emptyToken; }, kTextNetworkFailure, false},
        SwitchCase{"Token404", [](S& s) { s.tokenFault = S::e_notFound; }, kTextNetworkFailure, false},
        SwitchCase{"Token500", [](S& s) { s.tokenFault = S::e_serverError; }, kTextNetworkFailure, false},
        SwitchCase{"TokenClosed", [](S& s) { s.tokenFault = S::e_close; }, kTextNetworkFailure, false},
        SwitchCase{"TokenOversized", [](S& s) { s.tokenFault = S::e_oversized; }, kTextNetworkFailure, false},
        SwitchCase{"Auth404", [](S& s) { s.authFault = S::e_notFound; }, kTextNetworkFailure, false},
        SwitchCase{"Auth500", [](S& s) { s.authFault = S::e_serverError; }, kTextNetworkFailure, false},
        SwitchCase{"AuthClosed", [](S& s) { s.authFault = S::e_close; }, kTextNetworkFailure, false},
        SwitchCase{"AuthOversized", [](S& s) { s.authFault = S::e_oversized; }, kTextNetworkFailure, false},
        Forced("Code101", 101, kTextServerTimeout), Forced("Code102", 102, kTextNoAccount),
        Forced("Code103", 103, kTextWrongPassword, true), Forced("Code104", 104, kTextWrongPassword, true),
        Forced("Code105", 105, kTextAgentDisabled),
        SwitchCase{"WrongPassword", [](S&) {}, kTextWrongPassword, true, "wrong"},
        SwitchCase{"CodeMissing", [](S& s) { s.codeForm = S::e_codeMissing; }, kTextServerTimeout, false},
        SwitchCase{"CodeNotNumeric", [](S& s) { s.codeForm = S::e_codeNotNumeric; }, kTextServerTimeout, false},
        SwitchCase{"MalformedXml", [](S& s) { s.malformedXml = true; }, kTextServerTimeout, false},
        SwitchCase{"InfoMissing", [](S& s) { s.infoForm = S::e_infoMissing; }, kTextServerTimeout, false},
        SwitchCase{"InfoBadHex", [](S& s) { s.infoForm = S::e_infoBadHex; }, kTextServerTimeout, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoginFlowTest, AnUnknownAccountIsRefused) {
  ASSERT_TRUE(flow->Start("nobody", "1001", "secret"));
  ASSERT_TRUE(Serve([&] { return Ended(); }));
  ExpectFailedWith(kTextNoAccount);
}

// The bad-id script leaves a single valid group, 13, with the single valid member 32. The login
// still ends online.
TEST_F(LoginFlowTest, BadGroupIdsSkipTheirGroupOrMemberAndTheLoginGoesOn) {
  auto script = auth.GetScript();
  script.groups = peer::AuthScript::BadIdGroups();
  auth.SetScript(script);
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Serve([&] { return Ended(); }));
  EXPECT_EQ(view.online, 1) << view.Status();
  EXPECT_EQ(env::g_departments.GetDepartments(), (env::DepartmentContainer::Map{{13, "三组"}}));
  env::ExtensionContainer::Members members;
  env::g_extensions.GetMembers(13, members);
  EXPECT_EQ(members, (env::ExtensionContainer::Members{{32, "1007"}}));
}

// One flow and one login server serve every case in turn, so each Start also checks that a failed
// login can be started again. An interrupted session leaves the starting text in place; a
// duplicate login shows the error prefix followed by a number.
TEST_F(LoginFlowTest, SessionResultsShowTheirText) {
  const std::pair<int, std::string> cases[] = {
      {e_r_authFail, kTextNetworkFailure},    {e_r_versionFail, kTextNetworkFailure},
      {e_r_notFound, kTextNetworkFailure},    {e_r_refuse, kTextNetworkFailure},
      {e_r_timeout, kTextServerTimeout},      {e_r_interrupted, kTextStarting},
      {e_r_duplicateLogin, std::string(kTextLoginErrorPrefix) + "515"},
  };
  for (const auto& [code, text] : cases) {
    SCOPED_TRACE(code);
    peer::LoginScript script = login->GetScript();
    script.reply = peer::LoginScript::e_refuse;
    script.refuseCode = code;
    login->SetScript(script);
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Serve([&] { return Ended(); }));
    ExpectFailedWith(text);
    // The flow's text must match the result the client recorded, not merely any failure.
    EXPECT_EQ(env::g_client->GetLastResult(), code);
  }
}

TEST_F(LoginFlowTest, ARefusedConnectionShowsTheNetworkFailure) {
  // The login server gone: its port refuses the connection (256).
  const std::string address = login->GetAddressText();
  // Destroying the server frees its port. The queue is rebuilt on the same address so the session
  // connects there and is refused.
  login.reset();
  env::g_serverQueue = qel::util::IServerQueue::New({address}, "", "");
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Serve([&] { return Ended(); }));
  ExpectFailedWith(kTextNetworkFailure);
  EXPECT_EQ(env::g_client->GetLastResult(), e_r_connectFail);
}

// Each case starts from a default auth script and a session set to accept. So only that case's
// fault, a stalled token, a stalled authentication or a silent session, is active.
TEST_F(LoginFlowTest, EachStepTimesOutAfterTenSecondsOnTheTestClock) {
  PTrace::Capture warnings(1);
  auto stallToken = [](S& s, peer::LoginScript&) { s.tokenFault = S::e_stall; };
  auto stallAuth = [](S& s, peer::LoginScript&) { s.authFault = S::e_stall; };
  auto silentSession = [](S&, peer::LoginScript& l) { l.reply = peer::LoginScript::e_silent; };
  const std::pair<const char*, std::function<void(S&, peer::LoginScript&)>> cases[] = {
      {"token", stallToken}, {"auth", stallAuth}, {"session", silentSession}};
  // A running total of HTTP stalls across the cases, because WaitAbandoned waits for the
  // cumulative count of abandoned requests.
  int stalls = 0;
  for (const auto& [name, setup] : cases) {
    SCOPED_TRACE(name);
    S script;
    peer::LoginScript session = login->GetScript();
    session.reply = peer::LoginScript::e_accept;
    setup(script, session);
    auth.SetScript(script);
    login->SetScript(session);
    const int logins = login->CountReceived(e_sig_login);
    ASSERT_TRUE(Start());
    // The session step has no HTTP stall to wait for. Instead the test waits until the login
    // signal has reached the server.
    if (std::string(name) == "session") {
      ASSERT_TRUE(Serve([&] { return login->CountReceived(e_sig_login) > logins; }));
    } else {
      ASSERT_TRUE(Serve([&] { return auth.Http().GetStalledCount() == 1; })) << view.Status();
      ++stalls;
    }
    // Just short of the limit nothing happens.
    clock.Advance(kLoginStepMs - 1);
    Settle();
    EXPECT_TRUE(flow->IsInProgress());
    // The one extra millisecond brings the clock to exactly kLoginStepMs, which must end the step.
    clock.Advance(1);
    ASSERT_TRUE(Serve([&] { return Ended(); }));
    ExpectFailedWith(kTextServerTimeout);
    if (std::string(name) != "session") {
      // The timed-out request is abandoned, not left hanging on the server.
      EXPECT_TRUE(auth.Http().WaitAbandoned(stalls));
    }
    // The session's late 772 and any stale completion change nothing.
    ASSERT_TRUE(Serve([&] { return env::g_client->GetState() != IClient::e_clientLoggingIn; }));
    Settle();
    ExpectFailedWith(kTextServerTimeout);
  }
  // Each time-out is a warning, seen at level 1.
  const auto lines = warnings.Lines();
  // Three cases give three time-out warnings, one each.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.find("timed out") != std::string::npos; }),
            3);
}

// The server closes the connection on the authentication. The flow fails with the network text and
// does not resend, so only one /qel_auth target arrives.
TEST_F(LoginFlowTest, AnAuthenticationWhoseConnectionDiesIsSentOnce) {
  S script;
  script.authFault = S::e_close;
  auth.SetScript(script);
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Serve([&] { return Ended(); }));
  ExpectFailedWith(kTextNetworkFailure);
  int authRequests = 0;
  for (const auto& target : auth.GetTargets())
    authRequests += target.rfind("/qel_auth", 0) == 0;
  EXPECT_EQ(authRequests, 1);
}

TEST_F(LoginFlowTest, AStepStalledForTheWholeStepEndsAsItsTimeOutNotAsANetworkFailure) {
  S script;
  script.authFault = S::e_stall;
  auth.SetScript(script);
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Serve([&] { return auth.Http().GetStalledCount() == 1; })) << view.Status();
  // The request runs a whole step in real time; only the step's timer (on
  // the test clock) may end it.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLoginStepMs + 500);
  // Each pass serves the queue for 200 ms of real time, well past a full step in total.
  while (std::chrono::steady_clock::now() < end && flow->IsInProgress())
    Settle();
  EXPECT_TRUE(flow->IsInProgress()) << view.Status();
  clock.Advance(kLoginStepMs);
  ASSERT_TRUE(Serve([&] { return Ended(); }));
  ExpectFailedWith(kTextServerTimeout);
  // Had a real-time limit inside the request ended it, the network failure would have been shown
  // first.
  EXPECT_FALSE(view.Showed(kTextNetworkFailure));
}

// After a session step times out, a new Start is made before the abandoned session reports back.
// That late result must not end the new login.
TEST_F(LoginFlowTest, TheLateEndOfATimedOutSessionCannotEndTheNextLogin) {
  peer::LoginScript silent = login->GetScript();
  silent.reply = peer::LoginScript::e_silent;
  login->SetScript(silent);
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Serve([&] { return login->CountReceived(e_sig_login) == 1; }));
  clock.Advance(kLoginStepMs);
  ASSERT_TRUE(Serve([&] { return Ended(); }));
  ExpectFailedWith(kTextServerTimeout);

  // At once, before the abandoned session's result is served.
  peer::LoginScript accept = login->GetScript();
  accept.reply = peer::LoginScript::e_accept;
  login->SetScript(accept);
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Serve([&] { return view.online > 0 || !flow->IsInProgress(); }));
  EXPECT_EQ(view.online, 1) << view.Status();
}

TEST_F(LoginFlowTest, CancelDuringTheTokenRequestAbortsItAndKeepsTheDialog) {
  EXPECT_TRUE(flow->Cancel()); // idle: the dialog may end
  S script;
  script.tokenFault = S::e_stall;
  auth.SetScript(script);
  ASSERT_TRUE(Start());
  ASSERT_TRUE(auth.Http().WaitStalled(1));
  // Cancel while a request runs returns false, keeping the dialog open. It aborts the request,
  // clears the status and gives the inputs back.
  EXPECT_FALSE(flow->Cancel());
  EXPECT_FALSE(flow->IsInProgress());
  EXPECT_TRUE(view.inputsEnabled);
  EXPECT_EQ(view.Status(), "");
  EXPECT_TRUE(auth.Http().WaitAbandoned(1));
  // The aborted request's completion and the timer change nothing.
  clock.Advance(kLoginStepMs * 2);
  Settle();
  EXPECT_EQ(view.Status(), "");
  // Only the token request ever reached the server; the authentication was never sent.
  EXPECT_EQ(auth.GetTargets().size(), 1u);
  // Once idle again, Close returns true.
  EXPECT_TRUE(flow->Close());
}

TEST_F(LoginFlowTest, CloseThenANewStartWhileTheStalledRequestEndsTouchesNothingOfTheNewLogin) {
  S script;
  script.tokenFault = S::e_stall;
  auth.SetScript(script);
  ASSERT_TRUE(Start());
  ASSERT_TRUE(auth.Http().WaitStalled(1));
  // Close while a request runs behaves like Cancel: it returns false and re-enables the inputs.
  EXPECT_FALSE(flow->Close());
  EXPECT_TRUE(view.inputsEnabled);

  // The new login's token request stalls too; the old one ends meanwhile.
  ASSERT_TRUE(Start());
  ASSERT_TRUE(auth.Http().WaitStalled(1));
  ASSERT_TRUE(auth.Http().WaitAbandoned(1));
  Settle();
  // The old request ending while the new one stalls neither ends nor changes the new login.
  EXPECT_TRUE(flow->IsInProgress());
  EXPECT_EQ(view.Status(), kTextStarting);

  // The token step is switched to answering before the held request is released, so the new login
  // can go on.
  script.tokenFault = S::e_answer;
  auth.SetScript(script);
  auth.Http().ReleaseStalls();
  ASSERT_TRUE(Serve([&] { return Ended(); }));
  EXPECT_EQ(view.online, 1) << view.Status();
  EXPECT_FALSE(view.Showed(kTextNetworkFailure));
}

TEST_F(LoginFlowTest, TheRedirectServerComesFromTheSettings) {
  // The directory name carries the process id, so concurrent runs do not share one settings home.
  const auto home = std::filesystem::temp_directory_path() / ("login_flow_test." + std::to_string(getpid()));
  setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  rt::Settings(env::kSettingsKey).Set(env::kRedirectServerSetting, auth.GetAddressText());
  // A flow built without an address must take the redirect server from the setting written above.
  flow = std::make_unique<LoginFlow>(view);
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Serve([&] { return Ended(); }));
  std::filesystem::remove_all(home);
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(view.online, 1) << view.Status();
}

TEST_F(LoginFlowTest, ALevelFiveTraceOfALoginHoldsNoSecret) {
  PTrace::Capture capture(5);
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Serve([&] { return Ended(); }));
  ASSERT_EQ(view.online, 1);
  const auto lines = capture.Lines();
  // This guards against a capture that saw nothing, which would let the checks below pass on an
  // empty trace.
  EXPECT_TRUE(capture.Contains("LoginFlow"));
  for (const auto& line : lines) {
    // The password, the sign, the token, the session password and the query's parameter texts must
    // all be absent from every line.
    for (const char* secret : {"secret", kSign, "abc123", "ymp-pass", "token=", "from=crm"})
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
  }
}

} // namespace
