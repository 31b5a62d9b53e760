// peer::LoginServer: listener, server-side connections and the scripted
// answers of the login road and the online traffic.
#include "peer/login_server.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>

#include "network/socket_tcp.h"
#include "protocol/sig_wrappers.h"
#include "protocol/ymp_cypher.h"
#include "protocol/ymp_text.h"
#include "signalling/ymp_handler.h"

namespace peer {

namespace {
// A connection's first four bytes are the client's connection key, sent raw before any block.
constexpr size_t kConnectionKeyLength = 4;
constexpr size_t kSessionKeyLength = 16;
} // namespace

// One client's connection, server side: takes the 4 raw key bytes first,
// then speaks blocks like any signalling connection.
class LoginServer::Connection : public YMPHandlerBase, public YMPHandlerBase::YHEventSink {
public:
  // The connection passes itself as its own event sink, so the overrides below receive its
  // signals, closes and errors.
  explicit Connection(LoginServer& server) : YMPHandlerBase(nullptr), m_server(server) { SetOwner(this); }
  ~Connection() override { GetEvent().Unbind(); }

  // Read takes n as the number of bytes wanted and, as the sum below uses it, leaves the number
  // read. The key may arrive split, for example 3 bytes and then 1, and only the fourth byte
  // triggers the rekey. Bytes already pending after the key go straight to block parsing in the
  // same call.
  void OnRead(SocketBase* socket, PBYTEArray& scratch) override {
    if (m_keyRead < kConnectionKeyLength) {
      size_t n = kConnectionKeyLength - m_keyRead;
      // A failed key read is handled the same as a close by the client.
      if (!Read(m_key + m_keyRead, n)) {
        OnClosed(this);
        return;
      }
      m_keyRead += n;
      if (m_keyRead < kConnectionKeyLength)
        return;
      Rekey(std::vector<uint8_t>(m_key, m_key + kConnectionKeyLength));
      if (!HasPendingData())
        return;
    }
    YMPHandlerBase::OnRead(socket, scratch);
  }

  // The script is read on every probe answer, so a test can mute or unmute probes partway through
  // a connection. A swallowed answer still reports success.
  bool SendSignal(const YMPSignal& signal) override {
    if (signal.GetType() == e_sig_roundTripAck && !m_server.GetScript().answerProbes)
      return true; // a mute server: the client must find it lost
    return YMPHandlerBase::SendSignal(signal);
  }

  void OnRoundTrip(Sig::RoundTrip&) override {
    std::lock_guard<std::mutex> lock(m_server.m_mutex);
    ++m_server.m_probes;
  }

  void OnSignal(YMPHandlerBase*, YMPSignal* signal, bool&) override { m_server.HandleSignal(*this, *signal); }
  void OnBinary(YMPHandlerBase*, const uint8_t*, size_t) override {}
  // Sets closed and notifies so that WaitClosed wakes. This is also reached from OnRead when the
  // key cannot be read.
  void OnClosed(YMPHandlerBase*) override {
    Disconnect();
    closed = true;
    m_server.Notify();
  }
  void OnError(YMPHandlerBase*) override {
    {
      std::lock_guard<std::mutex> lock(m_server.m_mutex);
      ++m_server.m_errors;
    }
    m_server.Notify();
  }
  bool FilterSignal(YMPHandlerBase*, const YMPSignal&) override { return true; }
  void OnConnected(YMPHandlerBase*, int) override {}
  void OnTick(YMPHandlerBase*) override {}

  // The cipher and its recorded copy change together under m_keyMutex, so CurrentKey called from a
  // test thread names the key actually in use.
  void Rekey(const std::vector<uint8_t>& key) {
    std::lock_guard<std::mutex> lock(m_keyMutex);
    SetCypherKey(key);
    m_currentKey = key;
  }
  std::vector<uint8_t> CurrentKey() const {
    std::lock_guard<std::mutex> lock(m_keyMutex);
    return m_currentKey;
  }

  // Returns only the key bytes received so far; after two bytes, the result is a two-byte vector.
  std::vector<uint8_t> ConnectionKey() const {
    return std::vector<uint8_t>(m_key, m_key + std::min(m_keyRead, kConnectionKeyLength));
  }

  // These are atomic because test threads read them through Newest without holding the
  // connection's locks.
  std::atomic<bool> closed{false};
  std::atomic<bool> online{false};
  // Held across the login's last answer and the re-keying after it, so a
  // test thread that reacts to that answer never sends under the old key.
  std::mutex keySwitch;
  std::vector<uint8_t> sessionKey; // under the server's lock

private:
  LoginServer& m_server;
  uint8_t m_key[kConnectionKeyLength] = {};
  size_t m_keyRead = 0;
  mutable std::mutex m_keyMutex;
  std::vector<uint8_t> m_currentKey;
};

class LoginServer::Acceptor : public SocketTCP, public SocketBase::EventSink {
public:
  explicit Acceptor(LoginServer& server) : SocketTCP(nullptr), m_server(server) { SetEventSink(this); }
  ~Acceptor() override { GetEvent().Unbind(); }

  // Each read event accepts one client. The list owns the connection before it is bound to the
  // pump, and the raw pointer stays valid as the list grows.
  void OnRead(SocketBase*, PBYTEArray&) override {
    auto connection = std::make_unique<Connection>(m_server);
    if (!connection->Accept(*this))
      return;
    Connection* raw = connection.get();
    {
      std::lock_guard<std::mutex> lock(m_server.m_mutex);
      m_server.m_connections.push_back(std::move(connection));
    }
    raw->GetEvent().Add(e_read);
    raw->GetEvent().Bind(PumpGroup());
    m_server.Notify();
  }
  void OnWrite(SocketBase*, PBYTEArray&) override {}
  void OnTimer(SocketBase*) override {}
  void OnOpen(SocketBase*) override {}
  void OnConnect(SocketBase*, int) override {}
  void OnClose(SocketBase*) override {}

private:
  LoginServer& m_server;
};

// The group is a function-local static, so it is created on first use and shared by every
// LoginServer.
const SocketEventPumpGroup& LoginServer::PumpGroup() {
  static const SocketEventPumpGroup group("peer-login");
  return group;
}

// A wire form of exactly 32 bytes keeps the password as typed; any other length is replaced by the
// Hex form of the wire bytes. In both cases the result is lowercased.
std::string LoginServer::NormalisePassword(const std::string& password) {
  std::string wire = YMPText::ToWire(password);
  std::string text = wire.size() == 32 ? password : std::string(YMPCypher::Hex(wire.data(), wire.size()));
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

LoginServer::LoginServer() = default;
LoginServer::LoginServer(LoginScript script) : m_script(std::move(script)) {}

// The listener is unbound first so no new connection gets added. The list is swapped out under the
// lock and each connection is unbound outside it, because their pump callbacks take m_mutex.
LoginServer::~LoginServer() {
  if (m_listener)
    m_listener->GetEvent().Unbind();
  std::vector<std::unique_ptr<Connection>> connections;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    connections.swap(m_connections);
  }
  for (auto& connection : connections)
    connection->GetEvent().Unbind();
  connections.clear();
  m_listener.reset();
}

bool LoginServer::Start() {
  m_listener = std::make_unique<Acceptor>(*this);
  m_listener->GetEvent().Add(e_read);
  // Room for a few hundred clients connecting at once (benchmarks).
  if (!m_listener->Open(IPPort(PIPSocket::Address::GetLoopback(), 0), 512))
    return false;
  m_listener->GetEvent().Bind(PumpGroup());
  return true;
}

// Before Start this returns a default IPPort.
IPPort LoginServer::GetAddress() const { return m_listener ? m_listener->GetLocalAddress() : IPPort(); }

std::string LoginServer::GetAddressText() const { return GetAddress().AsString(); }

void LoginServer::SetScript(const LoginScript& script) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_script = script;
}

LoginScript LoginServer::GetScript() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_script;
}

void LoginServer::SetListener(Listener listener) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_onReceived = std::move(listener);
}

// The empty locked scope matters because closed and online change outside m_mutex. Taking the lock
// before notifying ensures that a waiter which just found its predicate false is already waiting
// when notify_all arrives.
void LoginServer::Notify() {
  { std::lock_guard<std::mutex> lock(m_mutex); }
  m_changed.notify_all();
}

void LoginServer::Record(const YMPSignal& signal) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_received.push_back(signal);
  }
  m_changed.notify_all();
}

std::vector<YMPSignal> LoginServer::GetReceived() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_received;
}

// index counts only matches of the given type, because index-- runs only after the type test
// passes. An index of 1 gives the second signal of that type.
std::optional<YMPSignal> LoginServer::FindReceived(int type, int index) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const auto& signal : m_received)
    if (signal.GetType() == type && index-- == 0)
      return signal;
  return std::nullopt;
}

int LoginServer::CountReceived(int type) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return int(std::count_if(m_received.begin(), m_received.end(),
                           [type](const YMPSignal& s) { return s.GetType() == type; }));
}

// Recounts on every wake. A count of zero or less is met at once.
bool LoginServer::WaitReceived(int type, int count, int timeoutMs) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    return std::count_if(m_received.begin(), m_received.end(),
                         [type](const YMPSignal& s) { return s.GetType() == type; }) >= count;
  });
}

int LoginServer::GetConnectionCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return int(m_connections.size());
}

bool LoginServer::WaitConnections(int count, int timeoutMs) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return int(m_connections.size()) >= count; });
}

// The pointer is used after the lock is released. The shown code removes connections only in the
// destructor, so the pointer stays valid while the server lives.
LoginServer::Connection* LoginServer::Newest() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_connections.empty() ? nullptr : m_connections.back().get();
}

// Looks only at the newest connection, and returns false when there is none.
bool LoginServer::IsClosed() const {
  Connection* connection = Newest();
  return connection && connection->closed.load();
}

bool LoginServer::WaitClosed(int timeoutMs) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return !m_connections.empty() && m_connections.back()->closed.load(); });
}

std::vector<uint8_t> LoginServer::GetConnectionKey() const {
  Connection* connection = Newest();
  return connection ? connection->ConnectionKey() : std::vector<uint8_t>();
}

// Read under the lock because HandleLogin writes it there. It stays empty until a login is
// accepted on the newest connection.
std::vector<uint8_t> LoginServer::GetSessionKey() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_connections.empty() ? std::vector<uint8_t>() : m_connections.back()->sessionKey;
}

bool LoginServer::IsOnline() const {
  Connection* connection = Newest();
  return connection && connection->online.load();
}

bool LoginServer::WaitOnline(int timeoutMs) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return !m_connections.empty() && m_connections.back()->online.load(); });
}

int LoginServer::GetProbesReceived() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_probes;
}

int LoginServer::GetErrors() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_errors;
}

// Holding keySwitch places the send wholly before or wholly after HandlePologin's answer and
// rekey, so the signal is enciphered with the key the client expects at that point.
bool LoginServer::Send(const YMPSignal& signal) {
  Connection* connection = Newest();
  if (!connection)
    return false;
  std::lock_guard<std::mutex> switching(connection->keySwitch);
  return connection->SendSignal(signal);
}

// The bridge key travels inside a nested interact signal set as the body. The temporary flag is
// added only when asked for.
bool LoginServer::OfferCall(const BaseUserInfo& from, const std::vector<uint8_t>& guid,
                            const std::vector<uint8_t>& key, const std::string& ip, bool temporary) {
  YMPSignal offer(e_sig_interact);
  Sig::Interact interact(&offer);
  interact.SetType(e_interactType_phone);
  interact.SetFrom(from);
  interact.SetGUID(guid);
  interact.SetIP(ip);
  if (temporary)
    offer.SetFlag(e_ele_temporaryFlag, true);
  YMPSignal body(e_sig_interact);
  Sig::Wrap(&body).SetKey(key);
  interact.SetBody(body);
  return Send(offer);
}

bool LoginServer::ForceOffline(int result) {
  YMPSignal signal(e_sig_forceOffline);
  Sig::ForceOffline(&signal).SetResult(unsigned(result));
  return Send(signal);
}

// The frame is a two-byte big-endian length followed by the payload: the flag and data, enciphered
// with TEA under the current key. A 300-byte enciphered payload gives the length bytes 0x01 0x2C.
bool LoginServer::SendBlock(uint8_t flag, const std::vector<uint8_t>& data) {
  Connection* connection = Newest();
  if (!connection)
    return false;
  std::lock_guard<std::mutex> switching(connection->keySwitch);
  std::vector<uint8_t> payload(data.size() + 1);
  payload[0] = flag;
  std::copy(data.begin(), data.end(), payload.begin() + 1);
  payload = YMPCypher::TEA(connection->CurrentKey()).Encrypt(payload);
  PBYTEArray frame(payload.size() + 2);
  frame[0] = uint8_t(payload.size() >> 8);
  frame[1] = uint8_t(payload.size());
  std::copy(payload.begin(), payload.end(), frame.begin() + 2);
  return connection->SendRaw(frame);
}

// Takes no keySwitch, because these bytes are not enciphered and the key in use does not matter.
bool LoginServer::SendRaw(const std::vector<uint8_t>& bytes) {
  Connection* connection = Newest();
  return connection && connection->SendRaw(bytes);
}

// Marks the connection closed directly instead of through OnClosed. Notify runs even when there is
// no connection.
void LoginServer::Drop() {
  if (Connection* connection = Newest()) {
    connection->Disconnect();
    connection->closed = true;
  }
  Notify();
}

// The signal is recorded before any answer, so waiters see it even when the script stays silent or
// drops. The script is copied once so that a concurrent SetScript cannot change it partway
// through.
void LoginServer::HandleSignal(Connection& connection, YMPSignal& signal) {
  Record(signal);
  const LoginScript script = GetScript();
  switch (signal.GetType()) {
  case e_sig_login:
    HandleLogin(connection, script);
    break;
  case e_sig_pologin:
    HandlePologin(connection, signal, script);
    break;
  case e_sig_interact:
    // The ack echoes the interaction's sequence number. The bridge is added only to an e_r_ok ack
    // of a call start, and only when a bridge is scripted.
    if (script.ackInteracts) {
      YMPSignal ack(e_sig_interactAck);
      Sig::InteractAck wrap(&ack);
      wrap.SetSeqNumber(Sig::Interact(&signal).GetSeqNumber());
      wrap.SetResult(unsigned(script.interactResult));
      if (script.callStartBridge && script.interactResult == e_r_ok &&
          Sig::Interact(&signal).GetType() == e_interactType_start)
        ack.SetSignal(e_sig_bridge, *script.callStartBridge);
      connection.SendSignal(ack);
    }
    break;
  default:
    break;
  }
  // The listener is copied under the lock and called outside it, so it can use the server's
  // accessors, which take m_mutex.
  Listener listener;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    listener = m_onReceived;
  }
  if (listener)
    listener(signal);
}

// The plain frame is a two-byte big-endian length that counts the block-type byte plus the encoded
// signal, then that byte, then the text. For example, 50 bytes of text give 0x00 0x33.
void LoginServer::SendLoginAck(Connection& connection, const YMPSignal& ack, bool plain) {
  if (!plain) {
    connection.SendSignal(ack);
    return;
  }
  std::vector<uint8_t> text;
  ack.Encode(text);
  PBYTEArray frame(text.size() + 3);
  frame[0] = uint8_t((text.size() + 1) >> 8);
  frame[1] = uint8_t(text.size() + 1);
  frame[2] = YMPHandlerBase::e_blockSignal;
  std::copy(text.begin(), text.end(), frame.begin() + 3);
  connection.SendRaw(frame);
}

void LoginServer::HandleLogin(Connection& connection, const LoginScript& script) {
  YMPSignal ack(e_sig_loginAck);
  Sig::LoginAck wrap(&ack);
  switch (script.reply) {
  case LoginScript::e_accept: {
    // Each accepted login gets a fresh session key, stored under the lock for HandlePologin and
    // GetSessionKey. It is sent enciphered with TEA keyed by the normalised password's wire bytes,
    // so only a client holding that password can recover it.
    YMPCypher::RandomKey sessionKey(kSessionKeyLength);
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      connection.sessionKey = sessionKey;
    }
    const std::string password = YMPText::ToWire(NormalisePassword(script.password));
    YMPCypher::TEA cypher(password.data(), password.size());
    wrap.SetResult(e_r_ok);
    wrap.SetKey(cypher.Encrypt(sessionKey));
    break;
  }
  case LoginScript::e_refuse:
    wrap.SetResult(unsigned(script.refuseCode));
    if (!script.url.empty())
      wrap.SetURL(script.url);
    break;
  case LoginScript::e_forward:
    wrap.SetResult(e_r_forward);
    wrap.SetForwardTo(script.forwardTo);
    break;
  // Nothing is sent and the connection stays open.
  case LoginScript::e_silent:
    return;
  // The connection is closed with no answer; waiters are notified so that WaitClosed wakes.
  case LoginScript::e_drop:
    connection.Disconnect();
    connection.closed = true;
    Notify();
    return;
  }
  SendLoginAck(connection, ack, script.plainAck);
}

// The client proves it holds the session key by sending MD5 applied three times to it. A mismatch
// turns a scripted acceptance into an e_r_authFail refusal, whatever pologinRefuseCode says.
void LoginServer::HandlePologin(Connection& connection, const YMPSignal& signal, const LoginScript& script) {
  std::vector<uint8_t> sessionKey;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    sessionKey = connection.sessionKey;
  }
  // A copy is made because the Sig::Pologin wrapper takes a non-const signal.
  YMPSignal copy = signal;
  const auto expected = YMPCypher::MD5Bytes(YMPCypher::MD5Bytes(YMPCypher::MD5Bytes(sessionKey)));
  YMPSignal ack(e_sig_pologinAck);
  Sig::PologinAck wrap(&ack);
  LoginScript::Reply reply = script.pologinReply;
  int refuse = script.pologinRefuseCode;
  if (reply == LoginScript::e_accept && Sig::Pologin(&copy).GetKey() != expected) {
    reply = LoginScript::e_refuse; // the client holds another session key
    refuse = e_r_authFail;
  }
  switch (reply) {
  case LoginScript::e_accept: {
    YMPCypher::TEA cypher(sessionKey);
    YMPSignal userInfo(e_sig_userInfo);
    // The extra elements are copied in first, and the user record is set after them.
    for (const auto& [tag, value] : script.extraUserInfo.GetElements())
      userInfo.SetRaw(tag, value);
    Sig::UserInfo(&userInfo).SetUserRecord(script.user);
    std::vector<uint8_t> bytes;
    userInfo.Encode(bytes);
    if (script.garbleUserInfo)
      bytes.assign({'n', 'o', ' ', 'b', 'a', 'r'});
    wrap.SetResult(e_r_ok);
    wrap.SetGUID(cypher.Encrypt(script.guid));
    wrap.SetUserInfoBytes(cypher.Encrypt(bytes));
    // keySwitch covers both the ack, sent under the connection key, and the switch to the session
    // key. online is set and waiters woken only afterwards, so WaitOnline returns only once the
    // connection has been rekeyed.
    std::lock_guard<std::mutex> switching(connection.keySwitch);
    connection.SendSignal(ack);
    connection.Rekey(sessionKey);
    connection.online = true;
    Notify();
    return;
  }
  case LoginScript::e_refuse:
  // A scripted forward at this step is answered as a refusal carrying the refuse code.
  case LoginScript::e_forward:
    wrap.SetResult(unsigned(refuse));
    connection.SendSignal(ack);
    return;
  case LoginScript::e_silent:
    return;
  case LoginScript::e_drop:
    connection.Disconnect();
    connection.closed = true;
    Notify();
    return;
  }
}

} // namespace peer
