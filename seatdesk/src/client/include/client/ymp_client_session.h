// YMPClientSession: the agent's signalling session with a login server:
// resolve, connect, the two-step login, online traffic (interactions,
// presence, server information, user data) and every way a session ends.
// Login, Logout, the sends and the data getters may be called from any
// thread; the resolver's result comes on a pool thread; everything received
// and the tick run on the socket's pump thread. Owner calls come from the
// thread that caused them (mostly the pump) while the state lock is held.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "client/interact_copy_map.h"
#include "client/latest_name_lookup.h"
#include "client/session_data.h"
#include "client/user_data.h"
#include "network/async_name_resolver.h"
#include "network/ip_port.h"
#include "network/passive_timer.h"
#include "protocol/sig_wrappers.h"
#include "protocol/ymp_records.h"
#include "protocol/ymp_sequence_number.h"
#include "protocol/ymp_signal.h"
#include "signalling/ymp_handler.h"

class YMPClientSession : public YMPHandlerBase,
                         public YMPHandlerBase::YHEventSink,
                         public AsyncNameResolver::ANREventSink {
public:
  enum E_ClientState { e_offline = 0, e_online = 1, e_connecting = 2, e_authenticating = 3 };

  static constexpr uint16_t kDefaultPort = 1800;
  static constexpr uint32_t kConnectTimeoutMs = 10000;
  static constexpr uint32_t kLoginGuardMs = 50000;
  static constexpr uint32_t kInteractExpiryMs = InteractCopyMap::kExpiryMs;
  static constexpr unsigned kLoginVersion = 4;
  // Servers forwarding to each other must not keep a login going forever.
  static constexpr int kMaxForwards = 8;
  // Default ports of the helpers named in the server information.
  static constexpr uint16_t kReflectorPort = 1890;
  static constexpr uint16_t kUdpProxyPort = 1892;
  static constexpr uint16_t kFxPort = 1430;

  // The owner. References handed over are valid only during the call.
  class YCSEventSink {
  public:
    virtual ~YCSEventSink() = default;
    virtual void OnBaseUserInfo(YMPClientSession* session, const BaseUserInfo& user) = 0;
    virtual void OnBaseGroupInfo(YMPClientSession* session, const BaseGroupInfo& group) = 0;
    // 1 when online, else the failure code.
    virtual void OnLoginResult(YMPClientSession* session, int result) = 0;
    // An online session ended.
    virtual void OnLogout(YMPClientSession* session, int reason) = 0;
    // An interaction sent by SendInteract was answered, or timed out (769).
    virtual void OnInteractAck(YMPClientSession* session, Sig::InteractAck& ack, Sig::Interact& request) = 0;
    virtual void OnInteract(YMPClientSession* session, Sig::Interact& interact) = 0;
    virtual void OnUserInfo(YMPClientSession* session, Sig::UserInfo& info) = 0;
    virtual void OnServerInfo(YMPClientSession* session, Sig::ServerInfo& info) = 0;
    virtual void OnUserData(YMPClientSession* session, Sig::SetUserData& data) = 0;
    virtual void OnNotify(YMPClientSession* session, Sig::Notify& notify) = 0;
    // Asked by Login on the caller's thread.
    virtual void GetCapabilities(YMPClientSession* session, std::vector<unsigned>& capabilities) = 0;
    // Asked on the pump thread while the second login step is built.
    virtual void GetLastGUID(YMPClientSession* session, std::vector<uint8_t>& guid) = 0;
    virtual void OnRelatedUsers(YMPClientSession* session, const RelatedUserMap& users) = 0;
    // End of every tick (pump thread).
    virtual void OnTick(YMPClientSession* session) = 0;
  };

  // The state and the login guard, started at construction and by Login.
  class YCSStateMonitor : public StateMonitor<E_ClientState> {
  public:
    YCSStateMonitor() : StateMonitor(e_offline), m_loginGuard(kLoginGuardMs) {}
    void RestartLoginGuard();
    bool IsLoginGuardExpired() const;
    const char* GetClass() const override { return "YCSStateMonitor"; }

  private:
    mutable std::mutex m_mutex;
    PassiveTimer m_loginGuard;
  };

  // The records kept for the owner, each under its own lock (own headers).
  using SessionData = ClientSessionData;
  using UserData = ClientUserData;

  // The socket still has to be bound to its pump group by the caller.
  YMPClientSession(int clientType, YCSEventSink* sink);
  ~YMPClientSession() override;

  // 1 when started; 515 when not offline, 260 for an empty server text,
  // 526 when the user record is empty.
  int Login(const std::string& server, const std::string& password, const BaseUserInfo& user,
            int forceFlag, int forwardFlag);
  // 0 when offline, else 1. Deferred: the pump ends the session on its
  // next turn, and the reason wins over any later one until the next Login.
  int Logout(int reason, int deferred);
  // Ends the session at once (state lock held or on the pump).
  void LogoutNow(int reason);

  // 1 when sent, 0 when not online or the send failed.
  int SendInteract(const BaseUserInfo& to, const BaseUserInfo& from, const YMPSignal& body, int type,
                   const std::vector<uint8_t>& guid, int serviceFlag);
  int SetUserSubState(int subState, const std::string& description);

  E_ClientState GetState() const { return m_monitor.GetState(); }
  int GetClientType() const { return m_clientType; }
  SessionData& GetSessionData() { return m_sessionData; }
  const SessionData& GetSessionData() const { return m_sessionData; }
  UserData& GetUserData() { return m_userData; }
  const UserData& GetUserData() const { return m_userData; }
  size_t GetPendingInteractCount() const { return m_interacts.GetCount(); }
  const char* GetClass() const override { return "YMPClientSession"; }

  // The "ymp" URL scheme (user, password, host and port, path, query;
  // default port 1800), registered with the runtime.
  static void RegisterUrlScheme();
  // A password of exactly 32 characters stays as it is, any other becomes
  // the lower-case hex of its wire bytes; then lower case throughout.
  static std::string NormalisePassword(const std::string& password);
  // "name version user@w1 w2 (w3-w4)".
  static std::string BuildOSInfo();
  // Local IPv4 addresses, loopback and the any-address left out.
  static std::string BuildInterfaces();

  // YMPHandlerBase: the read takes the state lock; blocks get the plain
  // login acknowledgement check; probes carry the online count.
  void OnRead(SocketBase* socket, PBYTEArray& scratch) override;
  void OnBlock(uint8_t* payload, size_t length) override;
  void OnRoundTrip(Sig::RoundTrip& probe) override;

  // YMPHandlerBase::YHEventSink, for this session's own connection.
  void OnSignal(YMPHandlerBase* connection, YMPSignal* signal, bool& keep) override;
  void OnBinary(YMPHandlerBase* connection, const uint8_t* data, size_t length) override;
  void OnClosed(YMPHandlerBase* connection) override;
  void OnError(YMPHandlerBase* connection) override;
  bool FilterSignal(YMPHandlerBase* connection, const YMPSignal& signal) override;
  void OnConnected(YMPHandlerBase* connection, int error) override;
  void OnTick(YMPHandlerBase* connection) override;

  // AsyncNameResolver::ANREventSink: the login server's address.
  void OnResolved(AsyncNameResolver* resolver, bool ok, const AsyncNameResolver::Param& param,
                  const IPPort& address) override;

protected:
  // Returns once no name lookup can call back into this object. A derived
  // class calls it in its destructor after logging out, before it goes.
  void WaitForLookups();

private:
  // A server information whose helper names are being looked up.
  struct PendingInfo {
    YMPSignal signal;
    IPPort helpers[3];
    std::vector<int> slots; // which helper each looked-up name is for
  };

  int StartLogin(const std::string& server, const std::string& password, const BaseUserInfo& user,
                 int forceFlag, int forwardFlag, bool normalised);
  void HandleLoginAck(YMPSignal& signal);
  // The server sent the login on to another: start it there, silently.
  void ForwardLogin(const std::string& server);
  void HandlePologinAck(YMPSignal& signal);
  bool HandleInteractAck(YMPSignal& signal);
  void HandleServerInfo(YMPSignal& signal);
  void StoreServerInfo(const YMPSignal& signal, const IPPort (&helpers)[3]);
  void ReportServerInfo(YMPSignal& signal, const IPPort (&helpers)[3]);
  // The helper names of a server information have been looked up.
  void CompleteServerInfo(uint64_t ticket, const std::vector<LatestNameLookup::Answer>& answers);
  void ExpireInteracts();
  YMPSignal BuildClientInfo() const;

  std::recursive_mutex m_stateMutex;
  const int m_clientType;
  YMPSignal m_loginSignal;
  UserData m_userData;
  SessionData m_sessionData;
  YCSStateMonitor m_monitor;
  YCSEventSink* m_sink;
  InteractCopyMap m_interacts;
  YMPSequenceNumber& m_sequence;
  std::atomic<int> m_signalSeen{0};
  std::atomic<int> m_deferredLogout{0};
  std::atomic<int> m_deferredReason{e_r_unknownError}; // no reason yet
  std::string m_pendingServer;
  int m_forwards = 0;
  // Moves on with every Login and every server information, so helper
  // addresses looked up for an older one are recognised and dropped.
  uint64_t m_infoTicket = 0;
  PendingInfo m_pendingInfo; // for m_infoTicket; under the state lock
  // The login server's name and the helpers' names: one lookup in flight each.
  LatestNameLookup m_serverLookup;
  LatestNameLookup m_helperLookup;
};
