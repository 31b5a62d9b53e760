// im::client::impl::clientSession: the client-session adapter between the
// session wrapper (its events arrive here on the GUI thread) and the
// desktop's queues, agent and observers.
#include <memory>
#include <vector>

#include "client_wrap/ymp_client_session_wrap.h"
#include "cmd/call.h"
#include "cmd/call_start.h"
#include "cmd/call_stop.h"
#include "cmd/cur_user_info.h"
#include "cmd/interact.h"
#include "cmd/notify.h"
#include "cmd/request_queue.h"
#include "cmd/response_queue.h"
#include "env/env.h"
#include "network/socket_event_pump_group.h"
#include "observer/observer_list.h"
#include "protocol/ymp_enums.h"
#include "runtime/thread.h"
#include "runtime/trace.h"
#include "session/client.h"
#include "session/session_info.h"
#include "user/state.h"
#include "user/user.h"

namespace im::client::impl {
namespace {

constexpr const char* kModule = "client_session";
constexpr int kDesktopClientType = 5;
constexpr int kLogoutReason = 1;

// The function-local static builds the pump group once, on first use, and every session's socket
// event is bound to that same group.
const SocketEventPumpGroup& YMPGroup() {
  static const SocketEventPumpGroup group("YMP", SocketEventPumpGroup::kMaxSockCount, 0, PThread::NormalPriority);
  return group;
}

// Failures of one server that another server may not have.
bool TriesNextServer(int result) {
  // Only these results send Login on to the queue's next server; any other failure settles the
  // session at idle. For example, e_r_timeout calls TryNextServer, and e_r_ok never reaches this
  // test.
  return result == e_r_connectFail || result == e_r_transportError || result == e_r_invalidAddress ||
         result == e_r_timeout;
}

} // namespace

// The last session's record: a plain value per field.
class sessionInfo : public qel::client::ISessionInfo {
public:
  // Assigning a default-constructed record returns every field to its initializer: the addresses
  // are default IPPort values, the vectors and strings are empty and m_onlineCount is 0.
  void Reset() override { *this = sessionInfo(); }
  IPPort GetServerAddress() const override { return m_serverAddress; }
  void SetServerAddress(const IPPort& address) override { m_serverAddress = address; }
  // The vector is returned by value, so a caller cannot change the stored GUID through it.
  std::vector<uint8_t> GetGuid() const override { return m_guid; }
  void SetGuid(const std::vector<uint8_t>& guid) override { m_guid = guid; }
  std::vector<uint8_t> GetSessionKey() const override { return m_sessionKey; }
  void SetSessionKey(const std::vector<uint8_t>& key) override { m_sessionKey = key; }
  std::string GetUrl() const override { return m_url; }
  void SetUrl(const std::string& url) override { m_url = url; }
  IPPort GetReflectorAddress() const override { return m_reflector; }
  void SetReflectorAddress(const IPPort& address) override { m_reflector = address; }
  IPPort GetUdpProxyAddress() const override { return m_udpProxy; }
  void SetUdpProxyAddress(const IPPort& address) override { m_udpProxy = address; }
  IPPort GetFxAddress() const override { return m_fx; }
  void SetFxAddress(const IPPort& address) override { m_fx = address; }
  std::string GetServerName() const override { return m_serverName; }
  void SetServerName(const std::string& name) override { m_serverName = name; }
  int GetOnlineCount() const override { return m_onlineCount; }
  void SetOnlineCount(int count) override { m_onlineCount = count; }

private:
  IPPort m_serverAddress;
  std::vector<uint8_t> m_guid;
  std::vector<uint8_t> m_sessionKey;
  std::string m_url;
  IPPort m_reflector;
  IPPort m_udpProxy;
  IPPort m_fx;
  std::string m_serverName;
  int m_onlineCount = 0;
};

// Must live in a shared_ptr, as IClient::New makes it, because GoOnline attaches itself to the
// agent through weak_from_this, which is empty otherwise.
class clientSession : public qel::client::IClient,
                      public corvane::IObservable,
                      public corvane::IObserver,
                      public qel::client::ISessionInfo,
                      public YMPClientSessionWrap::CSWEventSink,
                      public std::enable_shared_from_this<clientSession> {
public:
  // The wrapper is handed this object as its event sink before the body runs; Bind then puts the
  // wrapper's socket event on the shared YMP pump group.
  clientSession() : m_wrap(std::make_unique<YMPClientSessionWrap>(kDesktopClientType, this)) {
    m_wrap->GetEvent().Bind(YMPGroup());
  }

  // The wrapper goes first, while every member still lives. What it reports
  // on its way (the logout's 772, a result still queued) is only recorded:
  // nobody is told, no agent is made, nothing is posted or tried.
  ~clientSession() override {
    // OnLoginResult, SetState and PostResponse all test this flag, so it must be set before the
    // wrapper is reset.
    m_releasing = true;
    m_wrap.reset();
  }

  // ---- qel::client::IClient ----
  void Login(const std::shared_ptr<qel::util::IServerQueue>& servers, const std::string& user,
             const std::string& password, bool force) override {
    // The queue, credentials and force flag are kept because TryNextServer reuses them for every
    // later server after a failure.
    m_servers = servers;
    m_user = user;
    m_password = password;
    m_force = force;
    // Observers hear the logging-in state before the first attempt; if that attempt is refused at
    // once, the state falls to idle within this same call.
    SetState(e_clientLoggingIn);
    TryNextServer();
  }
  // The reason is always kLogoutReason; the end of the session is reported later through OnLogout,
  // which moves the state to ended.
  void Logout(int deferred) override { m_wrap->Logout(kLogoutReason, deferred); }
  int GetState() const override { return m_state; }
  int GetLastResult() const override { return m_lastResult; }

  // ---- corvane::IObservable ----
  void Attach(const std::weak_ptr<corvane::IObserver>& observer) override { m_observers.Attach(observer); }
  void Detach(const std::weak_ptr<corvane::IObserver>& observer) override { m_observers.Detach(observer); }
  // The list calls each observer's OnUpdate with this session as the source.
  void Notify() override { m_observers.Notify(this); }

  // ---- corvane::IObserver: the request queue and the agent ----
  void OnUpdate(corvane::IObservable* source) override {
    // The request queue is tested first. Any other source is used only when it is both an IState
    // and an IUser, which is the agent attached in GoOnline; its state becomes the server-side
    // sub-state with empty text.
    if (auto* requests = dynamic_cast<cmd::IRequestQueue*>(source)) {
      SendCommands(*requests);
      return;
    }
    auto* state = dynamic_cast<func::IState*>(source);
    if (state && dynamic_cast<qel::user::IUser*>(source))
      m_wrap->SetUserSubState(state->GetState(), "");
  }

  // ---- qel::client::ISessionInfo: the session's own data, read only ----
  void Reset() override { m_lastSession.Reset(); }
  // These getters read the wrapper's live session data, not m_lastSession; the setters ignore
  // their argument, and Reset clears only the last-session record.
  IPPort GetServerAddress() const override { return Data().GetServerAddress(); }
  void SetServerAddress(const IPPort&) override {}
  std::vector<uint8_t> GetGuid() const override { return Data().GetGUID(); }
  void SetGuid(const std::vector<uint8_t>&) override {}
  std::vector<uint8_t> GetSessionKey() const override { return Data().GetSessionKey(); }
  void SetSessionKey(const std::vector<uint8_t>&) override {}
  std::string GetUrl() const override { return Data().GetURL(); }
  void SetUrl(const std::string&) override {}
  IPPort GetReflectorAddress() const override { return Data().GetReflectorAddress(); }
  void SetReflectorAddress(const IPPort&) override {}
  IPPort GetUdpProxyAddress() const override { return Data().GetUdpProxyAddress(); }
  void SetUdpProxyAddress(const IPPort&) override {}
  IPPort GetFxAddress() const override { return Data().GetFxAddress(); }
  void SetFxAddress(const IPPort&) override {}
  std::string GetServerName() const override { return Data().GetServerName(); }
  void SetServerName(const std::string&) override {}
  int GetOnlineCount() const override { return Data().GetOnlineCount(); }
  void SetOnlineCount(int) override {}

  // ---- YMPClientSessionWrap::CSWEventSink (GUI thread) ----
  void OnBaseUserInfo(YMPClientSessionWrap*, const BaseUserInfo&) override {}
  void OnBaseGroupInfo(YMPClientSessionWrap*, const BaseGroupInfo&) override {}
  void OnServerInfo(YMPClientSessionWrap*, Sig::ServerInfo&) override {}
  void OnUserData(YMPClientSessionWrap*, Sig::SetUserData&) override {}
  void OnRelatedUsers(YMPClientSessionWrap*, const RelatedUserMap&) override {}

  // Trace: e_r_timeout while not releasing calls TryNextServer; if the queue has no server left,
  // the state becomes idle and the last result stays e_r_timeout.
  void OnLoginResult(YMPClientSessionWrap*, int result) override {
    m_lastResult = result;
    if (m_releasing) {
      // During destruction only the two fields change: no agent is made, no observer is notified
      // and no other server is tried.
      m_state = result == e_r_ok ? e_clientOnline : e_clientIdle;
      return;
    }
    if (result == e_r_ok)
      GoOnline();
    else if (TriesNextServer(result))
      TryNextServer();
    else
      SetState(e_clientIdle);
  }
  // The reason becomes the last result, so observers that see the ended state can read why.
  void OnLogout(YMPClientSessionWrap*, int reason) override {
    m_lastResult = reason;
    SetState(e_clientEnded);
  }
  // The ack rides as an attachment on a command rebuilt from the original request, so the response
  // queue receives one command carrying both.
  void OnInteractAck(YMPClientSessionWrap*, Sig::InteractAck& ack, Sig::Interact& request) override {
    auto interact = cmd::IInteract::New(*request.Signal());
    interact->SetAttachment(cmd::IInteractAck::New(*ack.Signal()));
    PostResponse(std::dynamic_pointer_cast<cmd::ICmd>(interact));
  }
  // Each server signal becomes a command on the response queue; PostResponse drops it while
  // releasing or when no queue exists.
  void OnInteract(YMPClientSessionWrap*, Sig::Interact& interact) override {
    PostResponse(std::dynamic_pointer_cast<cmd::ICmd>(cmd::IInteract::New(*interact.Signal())));
  }
  void OnNotify(YMPClientSessionWrap*, Sig::Notify& notify) override {
    PostResponse(std::dynamic_pointer_cast<cmd::ICmd>(cmd::INotify::New(*notify.Signal())));
  }
  void OnUserInfo(YMPClientSessionWrap*, Sig::UserInfo& info) override {
    PostResponse(std::dynamic_pointer_cast<cmd::ICmd>(cmd::ICurUserInfo::New(*info.Signal())));
  }
  // Asked synchronously from the network thread: no lock is taken here.
  void GetCapabilities(YMPClientSessionWrap*, std::vector<unsigned>& capabilities) override {
    // Appends to whatever the vector already holds, advertising the phone, start and stop
    // interaction types.
    capabilities.insert(capabilities.end(), {e_interactType_phone, e_interactType_start, e_interactType_stop});
  }
  // Yields the GUID stored by the last GoOnline; before any successful login, or after Reset, it
  // is empty.
  void GetLastGUID(YMPClientSessionWrap*, std::vector<uint8_t>& guid) override { guid = m_lastSession.GetGuid(); }

private:
  // The reference points into the wrapper and stays valid only while m_wrap lives.
  const YMPClientSession::SessionData& Data() const { return m_wrap->GetSessionData(); }

  // The state is recorded even while releasing; only the notification is suppressed then.
  void SetState(int state) {
    m_state = state;
    if (!m_releasing)
      Notify();
  }

  void TryNextServer() {
    // A missing queue is treated like an exhausted one: the empty name leads straight to idle.
    const std::string server = m_servers ? m_servers->Next() : std::string();
    if (server.empty()) {
      // The last result keeps the code of the previous attempt.
      SetState(e_clientIdle);
      return;
    }
    const BaseUserInfo user(0, "", m_user);
    // A refusal from the wrapper's Login goes to idle without trying another server; otherwise the
    // outcome arrives later through OnLoginResult.
    if (m_wrap->Login(server, m_password, user, /*forceFlag=*/m_force ? 1 : 0, /*forwardFlag=*/0) != e_r_ok)
      SetState(e_clientIdle);
  }

  // The agent exists, and the server knows it is busy, before anybody hears
  // that the session is online.
  void GoOnline() {
    // Identity comes from the user data the wrapper holds once login has succeeded.
    const auto identity = cmd::IBaseUserInfo::New(m_wrap->GetUserData().GetBaseUserInfo());
    auto agent = qel::user::IUser::New(identity->GetUserNumber());
    agent->SetUserID(identity->GetUserID());
    agent->SetUserName(identity->GetUserName());
    agent->SetUserNumber(identity->GetUserNumber());
    std::dynamic_pointer_cast<cmd::ICurUserInfo>(agent)->SetExtraText1(m_wrap->GetUserData().GetPassword());
    // Both the local agent and the server are set to busy before the session attaches itself to
    // the agent, so this change never comes back through OnUpdate.
    std::dynamic_pointer_cast<func::IState>(agent)->SetState(e_subState_busy);
    m_wrap->SetUserSubState(e_subState_busy, "");
    // Replaces the process-wide current user with the new agent.
    qel::env::g_currentUser = agent;
    // Only a weak reference is given, so the agent does not keep the session alive.
    std::dynamic_pointer_cast<corvane::IObservable>(agent)->Attach(weak_from_this());
    // The GUID is saved so that GetLastGUID can hand it to the wrapper on a later login.
    m_lastSession.SetGuid(Data().GetGUID());
    SetState(e_clientOnline);
  }

  void PostResponse(const std::shared_ptr<cmd::ICmd>& command) {
    if (m_releasing)
      return;
    // The local shared_ptr keeps the queue alive for the Post even if the global is replaced
    // meanwhile.
    const auto queue = qel::env::g_responseQueue;
    if (!queue) {
      PTRACE(1, kModule, "WARN\tclientSession no response queue, command dropped");
      return;
    }
    queue->Post(command);
  }

  // Only the call commands go to the server, each as the interaction of its
  // type; the session drops them while it is not online.
  void SendCommands(cmd::IRequestQueue& requests) {
    // Fetch fills the local vector. Commands already marked handled are skipped, and types other
    // than the three call commands are ignored.
    std::vector<std::shared_ptr<cmd::ICmd>> commands;
    requests.Fetch(commands);
    for (const auto& command : commands) {
      if (command->GetHandled() != 0)
        continue;
      // The casts are tried in order, so a command implementing more than one of these interfaces
      // is sent as the first match.
      if (auto call = std::dynamic_pointer_cast<cmd::ICall>(command))
        SendInteract(*call, call->IsService());
      else if (auto start = std::dynamic_pointer_cast<cmd::ICallStart>(command))
        SendInteract(*start, /*service=*/0);
      else if (auto stop = std::dynamic_pointer_cast<cmd::ICallStop>(command))
        SendInteract(*stop, /*service=*/0);
    }
  }

  // Works for any command type offering GetBody, GetTo, GetFrom, GetType and GetGuid. The body is
  // filled first, then sent with the recipient before the sender.
  template <class Call> void SendInteract(const Call& call, int service) {
    YMPSignal body;
    call.GetBody(body);
    m_wrap->SendInteract(call.GetTo()->ToBaseUserInfo(), call.GetFrom()->ToBaseUserInfo(), body,
                         int(call.GetType()), call.GetGuid(), service);
  }

  corvane::tools::ObserverList m_observers;
  sessionInfo m_lastSession;
  std::shared_ptr<qel::util::IServerQueue> m_servers;
  std::string m_user;
  std::string m_password;
  bool m_force = false;
  int m_state = e_clientIdle;
  int m_lastResult = e_r_ok;
  // Becomes true only in the destructor and is never cleared.
  bool m_releasing = false;
  // Declared last so that it would also go first without the destructor's reset.
  std::unique_ptr<YMPClientSessionWrap> m_wrap;
};

} // namespace im::client::impl

namespace qel::client {

// make_shared gives the shared ownership that weak_from_this in GoOnline requires.
std::shared_ptr<IClient> IClient::New() { return std::make_shared<im::client::impl::clientSession>(); }

} // namespace qel::client
