// YMPClientSession: the login road, the state machine, the dispatch of
// received signals, interactions and their expiry. The records live in their
// own files, the server information in ymp_client_server_info.cpp.
//
// The state machine (every step under the state lock):
//
//   state           event                               next            function
//   offline         Login accepted                      connecting      StartLogin
//   connecting      server name looked up               connecting      OnResolved (connect started)
//   connecting      lookup or connect failed            offline *       OnResolved, OnConnected
//   connecting      connected                           connecting      OnConnected (key, login sent)
//   connecting      loginAck ok                         authenticating  HandleLoginAck (pologin sent)
//   connecting      loginAck forward                    connecting      ForwardLogin (silent, next server)
//   connecting      loginAck refused                    offline *       HandleLoginAck
//   authenticating  pologinAck ok                       online          HandlePologinAck (result 1)
//   authenticating  pologinAck refused or undecodable   offline *       HandlePologinAck
//   connecting or
//   authenticating  login guard expired                 offline *       OnTick (e_r_timeout)
//   not offline     Logout now, closed, error,
//                   forceOffline                        offline *       LogoutNow
//   not offline     Logout deferred                     offline * on    Logout, then OnTick (logout
//                                                       the next tick   signal first when online)
//
//   * LogoutNow reports: OnLogout when it leaves online, OnLoginResult when
//     it leaves connecting or authenticating, nothing from offline.
#include "client/ymp_client_session.h"

#include <algorithm>
#include <cctype>

#include "msgwin/gui_safe_wait.h"
#include "network/ip_socket.h"
#include "protocol/ymp_cypher.h"
#include "protocol/ymp_enums.h"
#include "protocol/ymp_text.h"
#include "runtime/host_identity.h"
#include "runtime/process.h"
#include "runtime/tick.h"
#include "runtime/trace.h"
#include "runtime/url.h"

namespace {
constexpr const char* kModule = "ymp_client_session";
// Trace texts stay word for word, "unexcepted" (sic) included: log readers
// search for them as they have always been written.
constexpr int kNoReason = e_r_unknownError;
constexpr size_t kKeepAsIsLength = 32;
constexpr size_t kConnectionKeyLength = 4;

// Registered while the program starts, as the desktop expects.
struct UrlSchemeRegistration {
  UrlSchemeRegistration() { YMPClientSession::RegisterUrlScheme(); }
} g_urlScheme;

} // namespace

// ---- YCSStateMonitor --------------------------------------------------------

void YMPClientSession::YCSStateMonitor::RestartLoginGuard() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_loginGuard.Start(kLoginGuardMs);
}

bool YMPClientSession::YCSStateMonitor::IsLoginGuardExpired() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_loginGuard.IsExpired();
}

// ---- YMPClientSession ---------------------------------------------------------

YMPClientSession::YMPClientSession(int clientType, YCSEventSink* sink)
    : YMPHandlerBase(nullptr), m_clientType(clientType), m_loginSignal(e_sig_login), m_sink(sink),
      m_sequence(YMPSequenceNumber::Process()),
      m_serverLookup([this](uint64_t, const std::vector<LatestNameLookup::Name>& names,
                            const std::vector<LatestNameLookup::Answer>& answers) {
        OnResolved(nullptr, answers.at(0).ok, AsyncNameResolver::Param(names.at(0).text, names.at(0).defaultPort),
                   answers.at(0).address);
      }),
      m_helperLookup([this](uint64_t ticket, const std::vector<LatestNameLookup::Name>&,
                            const std::vector<LatestNameLookup::Answer>& answers) {
        CompleteServerInfo(ticket, answers);
      }) {
  SetOwner(this);
  GetEvent().Add(e_read | e_timer);
  EnableKeepAlive(true);
}

YMPClientSession::~YMPClientSession() {
  {
    msgwin::ServingLock<std::recursive_mutex> lock(m_stateMutex);
    Logout(e_r_interrupted, /*deferred=*/0);
    ++m_infoTicket; // answers still on their way are for nobody now
  }
  GetEvent().Unbind();
  WaitForLookups();
}

void YMPClientSession::WaitForLookups() {
  m_serverLookup.WaitIdle();
  m_helperLookup.WaitIdle();
}

void YMPClientSession::RegisterUrlScheme() {
  PURLLegacyScheme scheme;
  scheme.name = "ymp";
  scheme.hasUsername = true;
  scheme.hasPassword = true;
  scheme.hasHostPort = true;
  scheme.defaultToUserIfNoAt = false;
  scheme.defaultHostToLocal = true;
  scheme.hasPath = true;
  scheme.hasQuery = true;
  scheme.hasParameters = false;
  scheme.hasFragment = false;
  scheme.relativeImpliesScheme = false;
  scheme.defaultPort = kDefaultPort;
  rt::RegisterUrlScheme(scheme);
}

std::string YMPClientSession::NormalisePassword(const std::string& password) {
  std::string wire = YMPText::ToWire(password);
  std::string text = wire.size() == kKeepAsIsLength ? password : std::string(YMPCypher::Hex(wire.data(), wire.size()));
  // The one case conversion both ends apply: lower case.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

std::string YMPClientSession::BuildOSInfo() {
  const rt::HostIdentity host = rt::GetHostIdentity();
  PProcess& process = PProcess::Current();
  return process.GetName() + " " + process.GetVersion() + " " + host.userName + "@" + host.nodeName + " " +
         host.systemName + " (" + host.release + "-" + host.machine + ")";
}

std::string YMPClientSession::BuildInterfaces() {
  PIPSocket::InterfaceTable table;
  IPs addresses;
  if (PIPSocket::GetInterfaceTable(table))
    for (const auto& entry : table)
      if (!entry.address.IsAny() && !entry.address.IsLoopback())
        addresses.push_back(entry.address);
  return addresses.AsString();
}

YMPSignal YMPClientSession::BuildClientInfo() const {
  YMPSignal info(e_sig_clientInfo);
  Sig::ClientInfo wrap(&info);
  wrap.SetInterfaces(BuildInterfaces());
  wrap.SetOSInfo(BuildOSInfo());
  return info;
}

int YMPClientSession::Login(const std::string& server, const std::string& password, const BaseUserInfo& user,
                            int forceFlag, int forwardFlag) {
  // The pump may hold the state lock while it asks the GUI thread for the
  // last guid: a GUI thread waiting here answers that instead of blocking.
  msgwin::ServingLock<std::recursive_mutex> lock(m_stateMutex);
  m_forwards = 0;
  return StartLogin(server, password, user, forceFlag, forwardFlag, /*normalised=*/false);
}

int YMPClientSession::StartLogin(const std::string& server, const std::string& password,
                                 const BaseUserInfo& user, int forceFlag, int forwardFlag, bool normalised) {
  std::lock_guard<std::recursive_mutex> lock(m_stateMutex);
  if (GetState() != e_offline) {
    PTRACE_ERR(kModule, " login failed. state!=e_offline");
    return e_r_duplicateLogin;
  }
  if (server.empty()) {
    PTRACE_ERR(kModule, " login failed. empty server address");
    return e_r_invalidAddress;
  }
  YMPSignal record;
  user.Write(record);
  if (record.GetElementCount() == 0) {
    PTRACE_ERR(kModule, " login failed. user info incomplete");
    Logout(e_r_infoMissing, /*deferred=*/1);
    return e_r_infoMissing;
  }

  ++m_infoTicket;
  m_helperLookup.CancelWaiting();
  m_sessionData.Reset();
  m_userData.Reset();
  m_interacts.Clear();
  m_loginSignal.Clear();
  m_signalSeen = 0;
  SetCypherKey(nullptr, 0);
  m_deferredLogout = 0;
  m_deferredReason = kNoReason;
  m_pendingServer.clear();

  // A forward hands on the text already normalised: doing it twice would
  // change the key the server expects.
  m_userData.SetPassword(normalised ? password : NormalisePassword(password));

  m_loginSignal.SetType(e_sig_login);
  Sig::Login login(&m_loginSignal);
  login.SetUserRecord(user);
  login.SetVersion(kLoginVersion);
  login.SetEncryptFlag(true);
  if (forceFlag)
    login.SetForceFlag(true);
  login.SetClientType(unsigned(m_clientType));
  std::vector<unsigned> capabilities;
  if (m_sink)
    m_sink->GetCapabilities(this, capabilities);
  login.SetCapabilities(capabilities);
  if (forwardFlag)
    login.SetForwardFlag(true);

  m_monitor.RestartLoginGuard();
  m_monitor.SetState(e_connecting);
  m_pendingServer = server;
  m_serverLookup.Resolve(0, {{server, kDefaultPort}});
  return 1;
}

void YMPClientSession::OnResolved(AsyncNameResolver*, bool ok, const AsyncNameResolver::Param& param,
                                  const IPPort& address) {
  std::lock_guard<std::recursive_mutex> lock(m_stateMutex);
  if (GetState() != e_connecting || param.GetHost() != m_pendingServer || m_pendingServer.empty())
    return;
  m_pendingServer.clear();
  if (!ok || !address.GetAddress().IsValid()) {
    LogoutNow(e_r_invalidAddress);
    return;
  }
  m_sessionData.SetServerAddress(address);
  GetEvent().Add(e_connect);
  if (!Connect(address, kConnectTimeoutMs))
    LogoutNow(e_r_connectFail);
}

int YMPClientSession::Logout(int reason, int deferred) {
  msgwin::ServingLock<std::recursive_mutex> lock(m_stateMutex);
  if (GetState() == e_offline)
    return 0;
  if (!deferred) {
    // A logout still waiting for the pump's turn (the frame closed just
    // before the program ends) is told to the server all the same.
    if (m_deferredLogout.load() && GetState() == e_online)
      SendSignal(YMPSignal(e_sig_logout));
    LogoutNow(reason);
    return 1;
  }
  if (!m_deferredLogout.exchange(1)) {
    m_deferredReason = reason;
    GetEvent().Trigger();
  }
  return 1;
}

void YMPClientSession::LogoutNow(int reason) {
  std::lock_guard<std::recursive_mutex> lock(m_stateMutex);
  Disconnect();
  if (m_deferredLogout.load())
    reason = m_deferredReason.load();
  PTRACE_INFO(4, kModule, " logout for reason " << TagName(E_Result(reason)));
  switch (GetState()) {
  case e_online:
    m_monitor.SetState(e_offline);
    if (m_sink)
      m_sink->OnLogout(this, reason);
    break;
  case e_connecting:
  case e_authenticating:
    m_monitor.SetState(e_offline);
    if (reason == e_r_ok)
      reason = e_r_interrupted;
    if (m_sink)
      m_sink->OnLoginResult(this, reason);
    break;
  case e_offline:
    break;
  }
}

void YMPClientSession::OnConnected(YMPHandlerBase*, int error) {
  std::lock_guard<std::recursive_mutex> lock(m_stateMutex);
  if (GetState() != e_connecting)
    return; // a connect that finished after the login ended
  if (error != 0) {
    PTRACE_ERR(kModule, " failed to connect server " << m_sessionData.GetServerAddress()
                                                     << ",reason=" << GetError().GetErrorText(SocketError::e_general));
    LogoutNow(e_r_connectFail);
    return;
  }
  YMPCypher::RandomKey key(kConnectionKeyLength);
  SetCypherKey(key);
  SendRaw(key);
  m_loginSignal.SetType(e_sig_login);
  SendSignal(m_loginSignal);
  GetEvent().Add(e_read | e_timer);
}

void YMPClientSession::OnRead(SocketBase* socket, PBYTEArray& scratch) {
  std::lock_guard<std::recursive_mutex> lock(m_stateMutex);
  YMPHandlerBase::OnRead(socket, scratch);
}

void YMPClientSession::OnBlock(uint8_t* payload, size_t length) {
  if (m_signalSeen.load()) {
    YMPHandlerBase::OnBlock(payload, length);
    return;
  }
  if (length <= 1) {
    PTRACE_WARN(kModule, " invalid size of block bin len=" << (long(length) - 1));
    return;
  }
  // Some servers answer the login in the clear: look before deciphering.
  if (payload[0] == e_blockSignal) {
    YMPSignal plain;
    if (plain.Decode(payload + 1, length - 1) && plain.GetType() == e_sig_loginAck) {
      PTRACE_INFO(4, kModule, " received signal type=" << TagName(plain.GetType()));
      PTRACE_INFO(5, kModule, "\nContent:\n--------\n" << plain.Dump() << "--------");
      HandleLoginAck(plain);
      return;
    }
  }
  YMPHandlerBase::OnBlock(payload, length);
}

void YMPClientSession::HandleLoginAck(YMPSignal& signal) {
  std::lock_guard<std::recursive_mutex> lock(m_stateMutex);
  if (GetState() != e_connecting) {
    PTRACE_WARN(kModule, " unexcepted signal type=" << TagName(signal.GetType()) << ", peer=" << GetPeerAddress());
    return;
  }
  Sig::LoginAck ack(&signal);
  const int result = int(ack.GetResult());
  switch (result) {
  case e_r_ok: {
    const std::string password = YMPText::ToWire(m_userData.GetPassword());
    YMPCypher::TEA passwordCypher(password.data(), password.size());
    std::vector<uint8_t> sessionKey = passwordCypher.Decrypt(ack.GetKey());
    m_sessionData.SetSessionKey(sessionKey);
    m_monitor.SetState(e_authenticating);

    YMPSignal pologin(e_sig_pologin);
    Sig::Pologin step(&pologin);
    step.SetClientInfo(BuildClientInfo());
    step.SetKey(YMPCypher::MD5Bytes(YMPCypher::MD5Bytes(YMPCypher::MD5Bytes(sessionKey))));
    std::vector<uint8_t> lastGUID;
    if (m_sink)
      m_sink->GetLastGUID(this, lastGUID);
    step.SetLastGUID(lastGUID);
    SendSignal(pologin);
    return;
  }
  case e_r_forward:
    ForwardLogin(ack.GetForwardTo());
    return;
  case e_r_versionFail:
    m_sessionData.SetURL(ack.GetURL());
    LogoutNow(e_r_versionFail);
    return;
  default:
    LogoutNow(result);
    return;
  }
}

// The login goes on at `server`. The connection ends without a word to the
// owner: the session is set offline first, so LogoutNow reports nothing.
// When the login cannot start there, the session is set back to connecting,
// so LogoutNow reports the failure as the login's result.
void YMPClientSession::ForwardLogin(const std::string& server) {
  BaseUserInfo user;
  Sig::Wrap(&m_loginSignal).GetUserRecord(user);
  const int force = m_loginSignal.HasElement(e_ele_forceFlag) ? 1 : 0;
  const std::string password = m_userData.GetPassword();
  m_monitor.SetState(e_offline);
  LogoutNow(e_r_forward);
  SetCypherKey(nullptr, 0);
  int started = e_r_forward;
  if (++m_forwards > kMaxForwards)
    PTRACE_ERR(kModule, " login failed. too many forwards, last to " << server);
  else
    started = StartLogin(server, password, user, force, /*forwardFlag=*/1, /*normalised=*/true);
  if (started == 1)
    return;
  m_monitor.SetState(e_connecting);
  LogoutNow(started);
}

void YMPClientSession::HandlePologinAck(YMPSignal& signal) {
  if (GetState() != e_authenticating) {
    PTRACE_WARN(kModule, " unexcepted signal type=" << TagName(signal.GetType()) << ", peer=" << GetPeerAddress());
    return;
  }
  Sig::PologinAck ack(&signal);
  const int result = int(ack.GetResult());
  if (result != e_r_ok) {
    LogoutNow(result);
    return;
  }
  PTRACE_INFO(4, kModule, " login successfully");
  std::vector<uint8_t> guid = ack.GetGUID();
  std::vector<uint8_t> userInfoBytes = ack.GetUserInfoBytes();
  const std::vector<uint8_t> sessionKey = m_sessionData.GetSessionKey();
  SetCypherKey(sessionKey);
  YMPCypher::TEA sessionCypher(sessionKey);
  guid = sessionCypher.Decrypt(guid);
  userInfoBytes = sessionCypher.Decrypt(userInfoBytes);
  m_sessionData.SetGUID(guid);
  YMPSignal userInfo;
  if (!userInfo.Decode(userInfoBytes)) {
    // Going on with no user at all would leave the desktop without an agent.
    PTRACE_WARN(kModule,
                " undecodable user information in " << TagName(signal.GetType()) << ", peer=" << GetPeerAddress());
    LogoutNow(e_r_protocolError);
    return;
  }
  m_userData.MergeUserInfo(userInfo);
  m_monitor.SetState(e_online);
  if (m_sink) {
    m_sink->OnLoginResult(this, e_r_ok);
    Sig::UserInfo wrap(&userInfo);
    m_sink->OnUserInfo(this, wrap);
  }
}

void YMPClientSession::OnSignal(YMPHandlerBase*, YMPSignal* signal, bool&) {
  std::lock_guard<std::recursive_mutex> lock(m_stateMutex);
  m_signalSeen = 1;
  bool ok = true;
  switch (signal->GetType()) {
  case e_sig_loginAck:
    HandleLoginAck(*signal);
    break;
  case e_sig_forceOffline:
    LogoutNow(int(Sig::ForceOffline(signal).GetResult()));
    break;
  case e_sig_pologinAck:
    HandlePologinAck(*signal);
    break;
  case e_sig_interact:
    if (m_sink) {
      Sig::Interact wrap(signal);
      m_sink->OnInteract(this, wrap);
    }
    break;
  case e_sig_interactAck:
    ok = HandleInteractAck(*signal);
    break;
  case e_sig_baseUserInfo:
    if (m_sink)
      m_sink->OnBaseUserInfo(this, BaseUserInfo(*signal));
    break;
  case e_sig_relatedUsers:
    if (m_sink)
      m_sink->OnRelatedUsers(this, Sig::RelatedUsers(signal).GetRelatedUserMap());
    break;
  case e_sig_baseGroupInfo:
    if (m_sink) {
      BaseGroupInfo group;
      group.Read(*signal);
      m_sink->OnBaseGroupInfo(this, group);
    }
    break;
  case e_sig_serverInfo:
    HandleServerInfo(*signal);
    break;
  case e_sig_userInfo:
    m_userData.MergeUserInfo(*signal);
    if (m_sink) {
      Sig::UserInfo wrap(signal);
      m_sink->OnUserInfo(this, wrap);
    }
    break;
  case e_sig_userData:
    if (m_sink) {
      Sig::SetUserData wrap(signal);
      m_sink->OnUserData(this, wrap);
    }
    break;
  case e_sig_notify:
    if (m_sink) {
      Sig::Notify wrap(signal);
      m_sink->OnNotify(this, wrap);
    }
    break;
  default:
    PTRACE_WARN(kModule, " unexcepted signal type=" << TagName(signal->GetType()) << ", peer=" << GetPeerAddress());
    return;
  }
  if (!ok)
    PTRACE_WARN(kModule,
                " failed to process signal type=" << TagName(signal->GetType()) << ", peer=" << GetPeerAddress());
}

bool YMPClientSession::HandleInteractAck(YMPSignal& signal) {
  Sig::InteractAck ack(&signal);
  YMPSignal request;
  if (!m_interacts.Take(ack.GetSeqNumber(), request))
    return false;
  if (m_sink) {
    Sig::Interact wrap(&request);
    m_sink->OnInteractAck(this, ack, wrap);
  }
  return true;
}

void YMPClientSession::OnRoundTrip(Sig::RoundTrip& probe) {
  m_sessionData.SetOnlineCount(int(probe.GetOnlineCount()));
}

void YMPClientSession::OnBinary(YMPHandlerBase*, const uint8_t*, size_t) {}

void YMPClientSession::OnClosed(YMPHandlerBase*) {
  std::lock_guard<std::recursive_mutex> lock(m_stateMutex);
  LogoutNow(e_r_transportError);
}

void YMPClientSession::OnError(YMPHandlerBase*) {
  std::lock_guard<std::recursive_mutex> lock(m_stateMutex);
  LogoutNow(e_r_protocolError);
}

bool YMPClientSession::FilterSignal(YMPHandlerBase*, const YMPSignal& signal) {
  return m_monitor.FilterSignal(signal);
}

void YMPClientSession::ExpireInteracts() {
  auto expired = m_interacts.TakeExpired();
  if (expired.empty() || !m_sink)
    return;
  YMPSignal ackSignal(e_sig_interactAck);
  Sig::InteractAck ack(&ackSignal);
  ack.SetResult(e_r_timeout);
  for (auto& [seqNumber, request] : expired) {
    ack.SetSeqNumber(seqNumber);
    Sig::Interact wrap(&request);
    m_sink->OnInteractAck(this, ack, wrap);
  }
}

void YMPClientSession::OnTick(YMPHandlerBase*) {
  {
    // Taken here too, so a tick never races a Login or Logout on another thread.
    std::lock_guard<std::recursive_mutex> lock(m_stateMutex);
    const E_ClientState state = GetState();
    if (state == e_online)
      ExpireInteracts();
    if ((state == e_connecting || state == e_authenticating) && m_monitor.IsLoginGuardExpired())
      LogoutNow(e_r_timeout);
    if (GetState() != e_offline && m_deferredLogout.load()) {
      if (GetState() == e_online)
        SendSignal(YMPSignal(e_sig_logout));
      LogoutNow(m_deferredReason.load());
    }
  }
  if (m_sink)
    m_sink->OnTick(this);
}

int YMPClientSession::SendInteract(const BaseUserInfo& to, const BaseUserInfo& from, const YMPSignal& body,
                                   int type, const std::vector<uint8_t>& guid, int serviceFlag) {
  if (GetState() != e_online)
    return 0;
  const uint32_t seqNumber = m_sequence.Next();
  YMPSignal signal(e_sig_interact);
  Sig::Interact interact(&signal);
  interact.SetTo(to);
  if (from.GetUserID() != 0 || !from.GetUserName().empty() || !from.GetUserNumber().empty())
    interact.SetFrom(from);
  interact.SetBody(body);
  interact.SetType(unsigned(type));
  if (!guid.empty())
    interact.SetGUID(guid);
  interact.SetSeqNumber(seqNumber);
  interact.SetServiceFlag(serviceFlag != 0);
  m_interacts.Add(seqNumber, signal);
  if (SendSignal(signal))
    return 1;
  m_interacts.Remove(seqNumber);
  return 0;
}

int YMPClientSession::SetUserSubState(int subState, const std::string& description) {
  if (GetState() != e_online)
    return 0;
  YMPSignal signal(e_sig_setUserSubState);
  Sig::SetUserSubState wrap(&signal);
  wrap.SetSubState(unsigned(subState));
  wrap.SetDescription(description);
  return SendSignal(signal) ? 1 : 0;
}
