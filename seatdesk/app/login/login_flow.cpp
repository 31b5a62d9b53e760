// The login's step machine: token request, authentication request, session.
#include "login/login_flow.h"

#include "env/endpoints.h"
#include "env/env.h"
#include "login/auth_reply.h"
#include "login/auth_request.h"
#include "login/login_texts.h"
#include "observer/observable.h"
#include "observer/observer.h"
#include "protocol/ymp_enums.h"
#include "runtime/trace.h"
#include "session/client.h"
#include "util/server_queue.h"

namespace qel::login {
namespace {

constexpr const char* kModule = "login_flow";
constexpr const char* kWindowClass = "QELLOGIN";
// The step's timer decides when a step has taken too long; the transfer's own
// limits lie beyond it, only to end a request nobody waits for any more.
constexpr uint32_t kTransferLimitMs = 2 * kLoginStepMs;

// Both limits are twice the step time, 2 × 10000 = 20000 ms, so the step timer always ends a slow
// step before the transfer ends itself.
rt::HttpClient::Limits TransferLimits() {
  rt::HttpClient::Limits limits;
  limits.connectTimeoutMs = kTransferLimitMs;
  limits.totalTimeoutMs = kTransferLimitMs;
  return limits;
}

using qel::client::IClient;

// Null when g_client is null or does not implement IObservable; the constructor and destructor
// then neither attach nor detach the handle.
std::shared_ptr<corvane::IObservable> ClientObservable() {
  return std::dynamic_pointer_cast<corvane::IObservable>(env::g_client);
}

// Maps a session login result to a status text. Connection, authentication, version, not-found and
// refusal results all show the network-failure text. Any other code shows the prefix followed by
// its decimal number, for example "7".
std::string SessionErrorText(int code) {
  switch (code) {
  case e_r_connectFail:
  case e_r_authFail:
  case e_r_versionFail:
  case e_r_notFound:
  case e_r_refuse:
    return kTextNetworkFailure;
  case e_r_timeout:
    return kTextServerTimeout;
  default:
    return kTextLoginErrorPrefix + std::to_string(code);
  }
}

} // namespace

// Follows the client-session adapter; only posts, the work runs in the
// flow's window.
class LoginFlow::PageLoginHandle : public corvane::IObserver {
public:
  explicit PageLoginHandle(LoginFlow* flow) : m_flow(flow) {}
  // Forwards only sources that are IClient; OnClientUpdate itself only posts to the window.
  void OnUpdate(corvane::IObservable* source) override {
    if (auto* client = dynamic_cast<IClient*>(source))
      m_flow->OnClientUpdate(*client);
  }

private:
  LoginFlow* m_flow;
};

LoginFlow::LoginFlow(View& view) : LoginFlow(view, env::GetEndpoints().redirectServer) {}

// The window is made before the fetch thread, which keeps its handle to post completions. The
// observer is attached last, once everything it can reach has been built.
LoginFlow::LoginFlow(View& view, std::string redirectServer)
    : m_view(view), m_redirectServer(std::move(redirectServer)) {
  if (!msgwin::IsWindowClassRegistered(kWindowClass))
    msgwin::RegisterWindowClass(kWindowClass);
  m_window = msgwin::CreateWindow(kWindowClass, [this](unsigned message, msgwin::WParam wparam,
                                                       msgwin::LParam lparam) {
    return OnMessage(message, wparam, lparam);
  });
  // Without a window, ArmTimer and KillTimer do nothing, so no step is guarded by the timer.
  if (!m_window)
    PTRACE(0, kModule, "ERR\tLoginFlow cannot create its window");
  m_fetch = std::make_unique<HtmlFetchThread>(m_window, TransferLimits());
  m_handle = std::make_shared<PageLoginHandle>(this);
  if (auto client = ClientObservable())
    client->Attach(m_handle);
}

// Detaching first stops new adapter updates from posting. The window is destroyed before the fetch
// is reset, so a completion posted while the fetch's destructor waits goes to a window that is
// gone and is freed unread.
LoginFlow::~LoginFlow() {
  if (auto client = ClientObservable())
    client->Detach(m_handle);
  // Queued completions and the timer go with the window; the request is
  // aborted and awaited by the fetch's own end.
  m_fetch->Cancel();
  if (m_window)
    msgwin::DestroyWindow(m_window);
  m_fetch.reset();
}

// Checks the fields in the order account, agent number, password. The first empty one sets its
// prompt and focus, and nothing else changes.
bool LoginFlow::Start(const std::string& account, const std::string& agentNumber, const std::string& password) {
  const struct {
    const std::string& text;
    const char* prompt;
    Field field;
  } fields[] = {{account, kTextEnterAccount, e_fieldAccount},
                {agentNumber, kTextEnterAgentNumber, e_fieldAgentNumber},
                {password, kTextEnterPassword, e_fieldPassword}};
  for (const auto& f : fields) {
    if (!f.text.empty())
      continue;
    m_view.SetStatus(f.prompt);
    m_view.SetFocus(f.field);
    return false;
  }
  m_account = account;
  m_agentNumber = agentNumber;
  m_password = password;
  m_view.EnableInputs(false);
  m_view.SetStatus(kTextStarting);
  // True only when the token request started. A pool refusal has already gone through Fail, which
  // cleared m_inProgress.
  return AdvanceLogin(e_stepStart, {}) == 1;
}

bool LoginFlow::Cancel() {
  m_fetch->Cancel();
  return Close();
}

// Kills the timer even when nothing runs. A missing client counts as idle.
bool LoginFlow::Close() {
  KillTimer();
  auto client = env::g_client;
  const int state = client ? client->GetState() : IClient::e_clientIdle;
  if (!m_inProgress && (state == IClient::e_clientIdle || state == IClient::e_clientEnded))
    return true;
  PTRACE(3, kModule, "INFO\tLoginFlow login abandoned");
  Abandon();
  // Logout(0) runs whenever the dialog may not close, including while only an HTTP step is
  // pending.
  if (client)
    client->Logout(0);
  m_view.EnableInputs(true);
  m_view.SetStatus("");
  return false;
}

// Returns 1 only for a start whose token request began. Every other path returns 0, including
// those that go on to the next step.
int LoginFlow::AdvanceLogin(int step, const std::string& reply) {
  if (step == e_stepStart) {
    // A new start ends whatever ran before it.
    if (m_inProgress) {
      // Only the session step has an adapter login to undo; Abandon's cancel ends a pending HTTP
      // step.
      const bool inSession = m_step == e_stepSession;
      Abandon();
      if (inSession && env::g_client)
        env::g_client->Logout(0);
    }
    m_inProgress = true;
    // The typed texts go into qel::env here, because the token step and ParseAuthReply read them
    // from there.
    env::g_account = m_account;
    env::g_agentNumber = m_agentNumber;
    env::g_password = m_password;
    PTRACE(3, kModule, "INFO\tLoginFlow login of " << m_account << "/" << m_agentNumber << " started");
    FetchStep(e_stepToken, TokenAddress(m_redirectServer));
    return m_inProgress ? 1 : 0;
  }
  if (!m_inProgress)
    return 0;
  KillTimer();
  // An empty reply also stands for a failed transfer or a refused status, since OnFetched passes
  // "" for those.
  if (reply.empty()) {
    PTRACE(1, kModule, "WARN\tLoginFlow step " << step << " got no reply");
    Fail(kTextNetworkFailure);
    return 0;
  }
  if (step == e_stepToken) {
    // The signed query is kept in g_homeUrl so that ParseAuthReply can append it to the home page
    // address.
    const AuthRequest request =
        BuildAuthRequest(m_redirectServer, ParseTokenReply(reply), env::g_account, env::g_agentNumber, env::g_password);
    env::g_homeUrl = request.signedQuery;
    FetchStep(e_stepAuth, request.address);
    return 0;
  }
  AuthRefusal refusal;
  // A grant writes the signalling credentials straight into g_ympExt and g_ympPassword.
  if (!ParseAuthReply(reply, env::g_ympExt, env::g_ympPassword, refusal)) {
    Fail(refusal.text, refusal.focusPassword);
    return 0;
  }
  if (!env::g_client) {
    PTRACE(0, kModule, "ERR\tLoginFlow no client session");
    Fail(kTextNetworkFailure);
    return 0;
  }
  // The session step gets its own timer and generation. Adapter messages are tagged with this
  // generation, and the authentication request's completion no longer matches.
  ArmTimer();
  ++m_generation;
  m_step = e_stepSession;
  PTRACE(3, kModule, "INFO\tLoginFlow authenticated, session login");
  if (env::g_serverQueue)
    env::g_serverQueue->Reset();
  env::g_client->Login(env::g_serverQueue, env::g_ympExt, env::g_ympPassword, true);
  return 0;
}

// Each step takes a new generation before its request starts, so a completion of an earlier
// request carries an older number and OnFetched drops it.
void LoginFlow::FetchStep(Step step, const std::string& address) {
  ArmTimer();
  ++m_generation;
  m_step = step;
  PTRACE(3, kModule, "INFO\tLoginFlow step " << int(step) << " GET " << rt::HttpClient::Redacted(address));
  // The authentication may count attempts or spend the token: it must reach
  // the server once per step, never again behind the flow's back.
  const auto resend = step == e_stepAuth ? rt::HttpClient::e_neverResend : rt::HttpClient::e_mayResend;
  // On a pool refusal no completion will come, so the step fails at once instead of waiting for
  // the timer.
  if (!m_fetch->Fetch(m_generation, step, address, resend)) {
    PTRACE(0, kModule, "ERR\tLoginFlow the request could not start");
    Fail(kTextNetworkFailure);
  }
}

// Only posts, tagged with the current generation, which OnMessage checks again so that an update
// from an abandoned session is dropped. An idle adapter whose last result is e_r_ok posts nothing.
void LoginFlow::OnClientUpdate(IClient& client) {
  if (!m_inProgress || m_step != e_stepSession)
    return;
  const auto generation = msgwin::LParam(m_generation);
  const int state = client.GetState();
  if (state == IClient::e_clientOnline)
    msgwin::Post(m_window, WM_LOGIN_ONLINE, 0, generation);
  else if (state == IClient::e_clientIdle && client.GetLastResult() != e_r_ok)
    msgwin::Post(m_window, WM_LOGIN_SESSION_ERROR, client.GetLastResult(), generation);
}

msgwin::LResult LoginFlow::OnMessage(unsigned message, msgwin::WParam wparam, msgwin::LParam lparam) {
  // For WM_LOGIN_FETCHED the lparam is the record's address, not a generation, so `current` is
  // unused there; OnFetched checks the record's own generation and step.
  const bool current = m_inProgress && uint64_t(lparam) == m_generation;
  switch (message) {
  case WM_LOGIN_FETCHED:
    OnFetched(*reinterpret_cast<const FetchedReply*>(lparam));
    return 1;
  case WM_LOGIN_SESSION_ERROR:
    if (current && m_step == e_stepSession)
      OnSessionError(int(wparam));
    return 1;
  case WM_LOGIN_ONLINE:
    if (current && m_step == e_stepSession)
      OnOnline();
    return 1;
  case msgwin::kTimerMessage:
    // Other timer ids are still reported as handled.
    if (std::uintptr_t(wparam) == TIMER_LOGIN)
      OnTimer();
    return 1;
  default:
    return 0;
  }
}

// A record is current only while a login runs and both its generation and its step match the
// latest request.
void LoginFlow::OnFetched(const FetchedReply& fetched) {
  if (!m_inProgress || fetched.generation != m_generation || fetched.step != m_step) {
    PTRACE(4, kModule, "INFO\tLoginFlow completion of an abandoned request dropped");
    return;
  }
  // A refusal by status, or a body past the limit, is no reply.
  AdvanceLogin(fetched.step, fetched.reply.IsSuccess() ? fetched.reply.body : std::string());
}

void LoginFlow::OnSessionError(int code) {
  KillTimer();
  m_inProgress = false;
  m_step = e_stepStart;
  m_view.EnableInputs(true);
  PTRACE(3, kModule, "INFO\tLoginFlow session login failed with " << code);
  // An interrupted session login leaves the status line as it was.
  if (code != e_r_interrupted)
    m_view.SetStatus(SessionErrorText(code));
}

void LoginFlow::OnOnline() {
  KillTimer();
  m_inProgress = false;
  m_step = e_stepStart;
  PTRACE(3, kModule, "INFO\tLoginFlow online");
  m_view.OnOnline();
}

// A timer that fires after the login ended is only killed.
void LoginFlow::OnTimer() {
  if (!m_inProgress) {
    KillTimer();
    return;
  }
  PTRACE(1, kModule, "WARN\tLoginFlow step " << int(m_step) << " timed out");
  m_view.SetStatus(kTextServerTimeout);
  Abandon();
  // The adapter is logged out even when the timed-out step was an HTTP one.
  if (env::g_client)
    env::g_client->Logout(0);
  m_view.EnableInputs(true);
}

// Raising the generation makes any posted completion or session message of the ended attempt
// stale. The cancelled request's completion still arrives, as aborted, and is dropped.
void LoginFlow::Abandon() {
  KillTimer();
  m_fetch->Cancel();
  m_inProgress = false;
  m_step = e_stepStart;
  ++m_generation;
}

// Unlike Abandon, it neither cancels the request nor raises the generation; with m_inProgress
// false, later completions are dropped anyway.
void LoginFlow::Fail(const std::string& text, bool focusPassword) {
  KillTimer();
  m_inProgress = false;
  m_step = e_stepStart;
  m_view.SetStatus(text);
  m_view.EnableInputs(true);
  if (focusPassword)
    m_view.SetFocus(e_fieldPassword);
}

// Each step arms TIMER_LOGIN for kLoginStepMs, 10000 ms.
void LoginFlow::ArmTimer() {
  if (m_window)
    msgwin::SetTimer(m_window, TIMER_LOGIN, kLoginStepMs);
}

void LoginFlow::KillTimer() {
  if (m_window)
    msgwin::KillTimer(m_window, TIMER_LOGIN);
}

} // namespace qel::login
