// BridgeChannel: connecting, the bridge setup, bridge ready and re-keying,
// the setup and idle time-outs and the single release.
#include "bridge/bridge_channel.h"

#include "bridge/address_text.h"
#include "protocol/ymp_cypher.h"
#include "protocol/ymp_enums.h"
#include "runtime/trace.h"

namespace {
// The module tag passed with every trace line in this file.
constexpr const char* kModule = "bridge_channel";
// Trace texts stay word for word, "unexcepted" (sic) included: log readers
// search for them as they have always been written.
// The listener element of a bridge description has no name of its own.
constexpr int kListenerTag = 20;
} // namespace

// ---- BCInfo -------------------------------------------------------------------

std::string BridgeChannel::BCInfo::GetBridgeName() const {
  // Each BCInfo accessor copies the value in or out under m_mutex.
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_bridgeName;
}

void BridgeChannel::BCInfo::SetBridgeName(const std::string& name) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_bridgeName = name;
}

std::string BridgeChannel::BCInfo::GetUdpForwarder() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_udpForwarder;
}

void BridgeChannel::BCInfo::SetUdpForwarder(const std::string& forwarder) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_udpForwarder = forwarder;
}

// Set from the constructor's callerFlag and read without the lock.
int BridgeChannel::BCInfo::GetCallerFlag() const { return m_callerFlag; }

IPPort BridgeChannel::BCInfo::GetPeerAddress() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_peerAddress;
}

void BridgeChannel::BCInfo::SetPeerAddress(const IPPort& address) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_peerAddress = address;
}

IPPort BridgeChannel::BCInfo::GetSelfAddress() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_selfAddress;
}

void BridgeChannel::BCInfo::SetSelfAddress(const IPPort& address) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_selfAddress = address;
}

// ---- BCStateMonitor -------------------------------------------------------------

bool BridgeChannel::BCStateMonitor::FilterSignal(const YMPSignal& signal) const {
  // True for every signal except a bridge-ready that arrives while the state is already
  // e_bridgeReady.
  return signal.GetType() != e_sig_bridgeReady || GetState() != e_bridgeReady;
}

// ---- BridgeChannel --------------------------------------------------------------

BridgeChannel::BridgeChannel(int callerFlag, BCEventSink* sink)
    : YMPHandlerBase(this), m_setupTimer(kSetupTimeoutMs), m_sink(sink), m_info(callerFlag) {}

// The lookups close first. Once m_closing is set and the resolvers are idle, no OnResolved can run
// while the members below are destroyed.
BridgeChannel::~BridgeChannel() {
  CloseLookups();
  // No pump call may reach the members below once they start to go.
  GetEvent().Unbind();
  PTRACE(5, kModule, "INFO\tBridgeChannel destruction");
}

// m_closing is set under m_bridgeLock, the lock OnResolved takes. Any answer handled after this
// point returns early, and RequestLookup starts no new lookup.
void BridgeChannel::CloseLookups() {
  {
    std::lock_guard<std::recursive_mutex> lock(m_bridgeLock);
    m_closing = true;
  }
  for (auto& resolver : m_resolvers)
    resolver.WaitIdle();
}

// The call's key has its own mutex. OnBridgeReadySignal takes that mutex when it installs the key
// as the cipher.
void BridgeChannel::SetBridgeKey(const std::vector<uint8_t>& key) {
  std::lock_guard<std::mutex> lock(m_keyMutex);
  m_bridgeKey = key;
}

std::vector<uint8_t> BridgeChannel::GetBridgeKey() const {
  std::lock_guard<std::mutex> lock(m_keyMutex);
  return m_bridgeKey;
}

// m_mark is atomic. A non-zero mark sets the UDP-forwarder flag in the setup that OnConnected
// sends.
void BridgeChannel::SetMark(int mark) { m_mark = mark; }
int BridgeChannel::GetMark() const { return m_mark.load(); }

IPPort BridgeChannel::GetListener() const {
  std::lock_guard<std::recursive_mutex> lock(m_bridgeLock);
  return m_listener;
}

// Rebuilds `setup` from scratch. It fails on a GUID whose size is not kGuidSize or on an empty
// key. The caller flag sets the master flag and picks the half of the key to send: with a 16-byte
// key, half is 8, the caller sends bytes 0–7 and the callee bytes 8–15. A 5-byte key splits as 2
// and 3.
bool BridgeChannel::makeBridgeSetup(YMPSignal& setup, const Sig::Bridge& description, int callerFlag, int type) {
  setup.Clear();
  setup.SetType(e_sig_bridgeSetup);
  const Sig::Bytes guid = description.GetGUID();
  if (guid.size() != kGuidSize) {
    PTRACE(1, kModule, "WARN\tBridgeChannel makeBridgeSetup bridge guid size incorrect,size=" << guid.size());
    return false;
  }
  const Sig::Bytes key = description.GetKey();
  if (key.empty()) {
    PTRACE(1, kModule, "WARN\tBridgeChannel makeBridgeSetup bridge key size invalid,size=" << key.size());
    return false;
  }
  Sig::BridgeSetup wrapped(&setup);
  setup.SetFlag(e_ele_masterFlag, callerFlag != 0);
  wrapped.SetGUID(guid);
  // Proves to the bridge that both legs hold the same whole key.
  wrapped.SetDataBlock(YMPCypher::TEA(key).Encrypt(guid));
  // Each side gives away only its half; the bridge joins them.
  const size_t half = key.size() / 2;
  if (callerFlag)
    wrapped.SetKey(Sig::Bytes(key.begin(), key.begin() + long(half)));
  else
    wrapped.SetKey(Sig::Bytes(key.begin() + long(half), key.end()));
  wrapped.SetType(unsigned(type));
  return true;
}

// Returns 1 while a connect or a listener lookup is under way, otherwise 0. A setup that cannot be
// built returns 0 without any release. A bad listener releases through the deferred path.
int BridgeChannel::ConnectBridge(const Sig::Bridge& description) {
  std::lock_guard<std::recursive_mutex> lock(m_bridgeLock);
  if (!makeBridgeSetup(m_setupSignal, description, GetCallerFlag(), GetBridgeType()))
    return 0; // the idle guard ends the channel
  std::string text;
  description.Signal()->GetString(kListenerTag, text);
  m_listenerText = text;
  // Only a failed connect changes this reason, so both the any-address and unparsable text release
  // as e_r_invalidAddress with the trace below.
  int reason = e_r_invalidAddress;
  IPPort listener;
  switch (ParseAddressText(text, kDefaultBridgePort, listener)) {
  case AddressText::e_numeric:
    // A numeric listener makes any running listener lookup stale, so its late answer is dropped.
    CancelLookup(e_lookupListener);
    // The any-address connects to this very machine: whatever listens
    // there would be handed the setup with half the call's key.
    if (listener.GetAddress().IsAny())
      break;
    if (StartConnect(listener))
      return 1;
    reason = e_r_connectFail;
    break;
  case AddressText::e_name:
    // A lookup may take seconds: the connect follows from the resolver's job.
    m_monitor.SetState(e_bridgeConnecting);
    // The state is set to connecting first because OnResolved connects only while the state is
    // still e_bridgeConnecting.
    RequestLookup(e_lookupListener, text, kDefaultBridgePort);
    return 1;
  case AddressText::e_invalid:
    CancelLookup(e_lookupListener);
    break;
  }
  if (reason == e_r_invalidAddress)
    PTRACE_ERR(kModule, " invalid bridge listener '" << text << "'");
  // Deferred: the reason is stored and the event triggered, and OnTick performs the release.
  Release(reason, e_actor_self, /*deferred=*/1);
  return 0;
}

// The connect event is registered before Connect so its completion reaches OnConnected. If Connect
// fails at once the event is removed, and the caller decides the release.
bool BridgeChannel::StartConnect(const IPPort& listener) {
  m_listener = listener;
  m_monitor.SetState(e_bridgeConnecting);
  PTRACE_INFO(4, kModule, " try connecting to bridge server " << listener);
  GetEvent().Add(e_connect);
  if (Connect(listener, kConnectTimeoutMs))
    return true;
  GetEvent().Remove(e_connect);
  PTRACE_ERR(kModule, " atempt to connect to bridge server " << listener << " failed!");
  return false;
}

// Each request takes a new number in `wanted`, and a slot runs at most one resolve at a time.
// Example: A starts with wanted=inFlight=1, then B sets wanted 2. When A answers, 1≠2, so A is
// dropped and B's name is resolved with inFlight 2.
void BridgeChannel::RequestLookup(Lookup which, const std::string& name, uint16_t defaultPort) {
  if (m_closing)
    return;
  LookupSlot& slot = m_lookups[which];
  slot.wanted = ++m_lookupRequests;
  slot.text = name;
  slot.defaultPort = defaultPort;
  if (slot.inFlight)
    return; // starts once the running lookup has answered
  slot.inFlight = slot.wanted;
  m_resolvers[which].Resolve(name, defaultPort);
}

// Raising `wanted` makes the running lookup's answer stale. Clearing the text means no name
// follows it.
void BridgeChannel::CancelLookup(Lookup which) {
  LookupSlot& slot = m_lookups[which];
  slot.wanted = ++m_lookupRequests;
  slot.text.clear();
}

void BridgeChannel::OnResolved(AsyncNameResolver* resolver, bool ok, const AsyncNameResolver::Param& param,
                               const IPPort& address) {
  std::lock_guard<std::recursive_mutex> lock(m_bridgeLock);
  // The slot is the resolver's index in m_resolvers, so the resolver must be one of that array's
  // elements.
  const Lookup which = Lookup(resolver - m_resolvers);
  LookupSlot& slot = m_lookups[which];
  const bool current = slot.inFlight == slot.wanted;
  // inFlight is cleared before any early return, so a later RequestLookup can start a resolve
  // again.
  slot.inFlight = 0;
  if (m_closing || IsReleased())
    return;
  if (!current) {
    // Overtaken by a newer request: its name, if it is one, goes next.
    if (!slot.text.empty()) {
      slot.inFlight = slot.wanted;
      m_resolvers[which].Resolve(slot.text, slot.defaultPort);
    }
    return;
  }
  slot.text.clear();
  // For the peer or self address, a failed lookup is only traced and the address stays empty. An
  // any-address answer ends the channel.
  if (which != e_lookupListener) {
    if (!ok) {
      PTRACE_WARN(kModule, " cannot resolve bridge address '" << param.GetHost() << "'");
      return;
    }
    if (address.GetAddress().IsAny()) {
      PTRACE_ERR(kModule, " invalid bridge address '" << param.GetHost() << "'");
      Release(e_r_invalidAddress, e_actor_self, /*deferred=*/1);
      return;
    }
    SetAddress(which, address);
    return;
  }
  // A listener answer counts only while still connecting. After a release or a state change it is
  // dropped.
  if (GetBridgeState() != e_bridgeConnecting)
    return;
  if (!ok || address.GetAddress().IsAny()) {
    PTRACE_ERR(kModule, " invalid bridge listener '" << param.GetHost() << "'");
    Release(e_r_invalidAddress, e_actor_self, /*deferred=*/1);
    return;
  }
  if (!StartConnect(address))
    Release(e_r_connectFail, e_actor_self, /*deferred=*/1);
}

// Returns 0 once released. Only the first deferred reason and actor are kept; later deferred calls
// return 1 but change nothing.
int BridgeChannel::Release(int reason, int actor, int deferred) {
  std::lock_guard<std::recursive_mutex> lock(m_bridgeLock);
  if (IsReleased())
    return 0;
  if (!deferred) {
    ReleaseNow(reason, actor);
    return 1;
  }
  if (!m_deferredPending) {
    m_deferredReason = reason;
    m_deferredActor = actor;
    m_deferredPending = 1;
    GetEvent().Trigger();
  }
  return 1;
}

// A pending deferred reason overrides the one passed in. For example, a close after a deferred
// e_r_invalidAddress is still reported as e_r_invalidAddress.
int BridgeChannel::ReleaseNow(int reason, int actor) {
  std::lock_guard<std::recursive_mutex> lock(m_bridgeLock);
  if (IsReleased())
    return 0;
  if (m_deferredPending) {
    reason = m_deferredReason;
    actor = m_deferredActor;
  }
  // Marked released before the release signal, Disconnect and the sink call, so any nested Release
  // or ReleaseNow returns 0.
  m_released = 1;
  // A release signal goes to the bridge only when this side ends a channel that reached bridge
  // ready.
  if (actor == e_actor_self && GetBridgeState() == e_bridgeReady) {
    YMPSignal release(e_sig_release);
    Sig::Release(&release).SetResult(unsigned(reason));
    SendSignal(release);
  }
  m_monitor.SetState(e_bridgeIdle);
  if (IsOpen())
    Disconnect();
  PTRACE_INFO(4, kModule, " release by " << TagName(E_Actor(actor)) << ", reason=" << TagName(E_Result(reason)));
  if (m_sink)
    m_sink->OnBridgeReleased(this, reason, actor);
  return 1;
}

// On a connect error the channel releases at once. On success, the setup timer starts and a fresh
// random key becomes the connection's cipher key. That key is sent with SendRaw before the setup
// signal, and the call's own key replaces it only at bridge ready.
void BridgeChannel::OnConnected(YMPHandlerBase*, int error) {
  std::lock_guard<std::recursive_mutex> lock(m_bridgeLock);
  if (IsReleased())
    return;
  if (error) {
    PTRACE_ERR(kModule, " failed to connect bridge server " << m_listener);
    ReleaseNow(e_r_connectFail, e_actor_self);
    return;
  }
  PTRACE_INFO(4, kModule, " connected with bridge server " << m_listener);
  m_monitor.SetState(e_bridgeSetupSent);
  m_setupTimer.Restart();
  YMPCypher::RandomKey key(kConnectionKeySize);
  SetCypherKey(key);
  SendRaw(key);
  // The mark is read at this moment, so a change made after the setup was sent has no effect on
  // it.
  Sig::BridgeSetup(&m_setupSignal).SetUdpForwarderFlag(m_mark.load() != 0);
  SendSignal(m_setupSignal);
  // Read and timer events start only now, together with the restarted setup timer that OnTick
  // checks.
  GetEvent().Add(e_read | e_timer);
}

void BridgeChannel::OnSignal(YMPHandlerBase*, YMPSignal* signal, bool&) {
  std::lock_guard<std::recursive_mutex> lock(m_bridgeLock);
  bool handled = true;
  switch (signal->GetType()) {
  case e_sig_bridgeReady:
    handled = OnBridgeReadySignal(*signal);
    break;
  case e_sig_release:
    // A release from the bridge ends the channel with the peer's result and the peer as actor.
    ReleaseNow(int(Sig::Release(signal).GetResult()), e_actor_peer);
    break;
  default:
    PTRACE_WARN(kModule, " unexcepted signal type=" << TagName(signal->GetType()) << ", peer=" << GetPeerAddress());
    return;
  }
  if (!handled)
    PTRACE_WARN(kModule,
                " failed to process signal type=" << TagName(signal->GetType()) << ", peer=" << GetPeerAddress());
}

// Default port 0. A name starts a lookup and clears the address until the answer arrives, and
// invalid text clears it too. Only a numeric any-address returns false, which fails the whole
// bridge ready.
bool BridgeChannel::StoreAddress(Lookup which, const std::string& text) {
  IPPort address;
  switch (ParseAddressText(text, 0, address)) {
  case AddressText::e_name:
    RequestLookup(which, text, 0);
    address = IPPort();
    break;
  case AddressText::e_invalid:
    CancelLookup(which);
    address = IPPort();
    break;
  case AddressText::e_numeric:
    CancelLookup(which);
    if (address.GetAddress().IsAny())
      return false; // names this machine, not a party of the call
    break;
  }
  SetAddress(which, address);
  return true;
}

void BridgeChannel::SetAddress(Lookup which, const IPPort& address) {
  if (which == e_lookupPeer)
    m_info.SetPeerAddress(address);
  else
    m_info.SetSelfAddress(address);
}

// Returns false only when the channel is already released. An address failure releases the channel
// but returns true, so OnSignal adds no second trace.
bool BridgeChannel::OnBridgeReadySignal(YMPSignal& signal) {
  if (IsReleased())
    return false;
  Sig::BridgeReady ready(&signal);
  m_info.SetBridgeName(ready.GetName());
  m_info.SetUdpForwarder(ready.GetUdpForwarder());
  const std::string peer = ready.GetPeerAddress();
  const std::string self = ready.GetSelfAddress();
  // The || stops early, so a rejected peer address leaves the self address unstored.
  if (!StoreAddress(e_lookupPeer, peer) || !StoreAddress(e_lookupSelf, self)) {
    PTRACE_ERR(kModule, " invalid bridge address peer='" << peer << "', self='" << self << "'");
    ReleaseNow(e_r_invalidAddress, e_actor_self);
    return true;
  }
  PTRACE_INFO(4, kModule, " ready,bridge name=" << m_info.GetBridgeName());
  m_monitor.SetState(e_bridgeReady);
  {
    // From here on the connection speaks the call's own key.
    std::lock_guard<std::mutex> lock(m_keyMutex);
    SetCypherKey(m_bridgeKey);
  }
  // Write events start only once the channel is ready and the call key is in place.
  GetEvent().Add(e_write);
  if (m_sink)
    m_sink->OnBridgeReady(this);
  return true;
}

// Binary payloads are dropped on this channel.
void BridgeChannel::OnBinary(YMPHandlerBase*, const uint8_t*, size_t) {}

// A closed transport and a protocol error both end the channel at once, with this side as actor.
void BridgeChannel::OnClosed(YMPHandlerBase*) { ReleaseNow(e_r_transportError, e_actor_self); }

void BridgeChannel::OnError(YMPHandlerBase*) { ReleaseNow(e_r_protocolError, e_actor_self); }

bool BridgeChannel::FilterSignal(YMPHandlerBase*, const YMPSignal& signal) { return m_monitor.FilterSignal(signal); }

// In idle, the first tick arms the guard for kIdleGuardMs, and a later tick after expiry ends the
// channel with e_r_timeout. This is how a setup that could not be built gets ended. The setup
// timer is checked only in e_bridgeSetupSent.
void BridgeChannel::OnTick(YMPHandlerBase*) {
  std::lock_guard<std::recursive_mutex> lock(m_bridgeLock);
  switch (GetBridgeState()) {
  case e_bridgeIdle: {
    PassiveTimer& guard = m_monitor.GetIdleGuard();
    if (!guard.IsArmed()) {
      guard.Start(kIdleGuardMs);
    } else if (guard.IsExpired()) {
      // The guard is disarmed before the release so no later tick fires it again.
      guard.Start(PassiveTimer::kDisarm);
      ReleaseNow(e_r_timeout, e_actor_self);
    }
    break;
  }
  case e_bridgeSetupSent:
    if (m_setupTimer.IsExpired()) {
      PTRACE_ERR(kModule, " timeout to setup bridge");
      ReleaseNow(e_r_timeout, e_actor_self);
    }
    break;
  default:
    break;
  }
  // A deferred release runs here, on the tick, with its stored reason and actor.
  if (!IsReleased() && m_deferredPending)
    ReleaseNow(m_deferredReason, m_deferredActor);
}
