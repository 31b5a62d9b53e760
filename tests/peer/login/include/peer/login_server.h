// peer::LoginServer: a loopback login server for integration tests. It plays
// the server's side of the login road and of the online traffic over the
// project's own framing and cipher, and is scripted per test: accept, refuse,
// forward, stay silent or drop; then server information, interactions and
// forced logouts on demand. Test equipment only, never shipped.
// Scripting and observing may happen from any thread; the connections run
// on the pumps of their own group.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "network/ip_port.h"
#include "network/socket_event_pump_group.h"
#include "protocol/ymp_enums.h"
#include "protocol/ymp_records.h"
#include "protocol/ymp_signal.h"

namespace peer {

struct LoginScript {
  enum Reply { e_accept, e_refuse, e_forward, e_silent, e_drop };

  // The login (first step).
  Reply reply = e_accept;
  int refuseCode = e_r_authFail;
  std::string forwardTo; // e_forward: the server text handed to the client
  std::string url;       // sent with a refusal (the version refusal's page)
  bool plainAck = false; // the login acknowledgement in the clear

  // The second step.
  Reply pologinReply = e_accept;
  int pologinRefuseCode = e_r_authFail;
  bool garbleUserInfo = false; // user information that does not decode

  // The account as the agent types its password.
  std::string password = "secret";
  BaseUserInfo user{1001, "坐席一号", "8001"};
  std::vector<uint8_t> guid{0x10, 0x20, 0x00, 0x30, 0x5F};
  // Further user information elements sent with the second step.
  YMPSignal extraUserInfo{e_sig_userInfo};

  // Online.
  bool ackInteracts = true;
  int interactResult = e_r_ok;
  // When set, a call start (an interaction of type 2) acknowledged with
  // e_r_ok carries this bridge description, as the server names the bridge.
  std::optional<YMPSignal> callStartBridge;
  bool answerProbes = true;
};

class LoginServer {
public:
  // The server's own pump group, apart from the client's.
  static const SocketEventPumpGroup& PumpGroup();
  // The rule a login server applies to the typed password (lower case).
  static std::string NormalisePassword(const std::string& password);

  LoginServer();
  explicit LoginServer(LoginScript script);
  ~LoginServer();
  LoginServer(const LoginServer&) = delete;
  LoginServer& operator=(const LoginServer&) = delete;

  // Listens on 127.0.0.1 at an ephemeral port.
  bool Start();
  IPPort GetAddress() const;
  // "127.0.0.1:port", as a client is told it.
  std::string GetAddressText() const;

  void SetScript(const LoginScript& script);
  LoginScript GetScript() const;
  // Called on a pump thread with each signal received, after the server has
  // answered it (never under the server's lock). Set it before clients come.
  using Listener = std::function<void(const YMPSignal&)>;
  void SetListener(Listener listener);

  // Every signal received (probes and their answers aside), oldest first.
  std::vector<YMPSignal> GetReceived() const;
  std::optional<YMPSignal> FindReceived(int type, int index = 0) const;
  int CountReceived(int type) const;
  // Real-time wait (other threads make it true).
  bool WaitReceived(int type, int count = 1, int timeoutMs = 5000) const;

  int GetConnectionCount() const;
  bool WaitConnections(int count, int timeoutMs = 5000) const;
  // Whether the newest connection has been closed by the client or by Drop.
  bool IsClosed() const;
  bool WaitClosed(int timeoutMs = 5000) const;
  // The newest connection's keys as the server sees them.
  std::vector<uint8_t> GetConnectionKey() const;
  std::vector<uint8_t> GetSessionKey() const;
  // The second step was accepted: the connection now uses the session key.
  bool IsOnline() const;
  bool WaitOnline(int timeoutMs = 5000) const;
  int GetProbesReceived() const;
  int GetErrors() const;

  // To the newest connection, with its current key.
  bool Send(const YMPSignal& signal);
  bool ForceOffline(int result);
  // Offers a call (an interaction of type 257) from `from`, its bridge key
  // in the body.
  bool OfferCall(const BaseUserInfo& from, const std::vector<uint8_t>& guid, const std::vector<uint8_t>& key,
                 const std::string& ip, bool temporary = false);
  // A block with any flag and payload, enciphered with the current key.
  bool SendBlock(uint8_t flag, const std::vector<uint8_t>& data);
  // Bytes as they are, unframed (hand-made blocks).
  bool SendRaw(const std::vector<uint8_t>& bytes);
  // Closes the newest connection.
  void Drop();

private:
  class Connection;
  class Acceptor;
  friend class Connection;

  void HandleSignal(Connection& connection, YMPSignal& signal);
  void HandleLogin(Connection& connection, const LoginScript& script);
  void HandlePologin(Connection& connection, const YMPSignal& signal, const LoginScript& script);
  void SendLoginAck(Connection& connection, const YMPSignal& ack, bool plain);
  void Record(const YMPSignal& signal);
  void Notify();
  Connection* Newest() const;

  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  LoginScript m_script;
  Listener m_onReceived;
  std::vector<YMPSignal> m_received;
  std::vector<std::unique_ptr<Connection>> m_connections;
  std::unique_ptr<Acceptor> m_listener;
  int m_probes = 0;
  int m_errors = 0;
};

} // namespace peer
