// LoopbackBridge: legs, pairing by guid, bridge ready and the relay.
#include "peer_bridge/loopback_bridge.h"

#include <algorithm>
#include <map>

#include "network/socket_event_pump_group.h"
#include "protocol/sig_wrappers.h"
#include "protocol/ymp_cypher.h"
#include "protocol/ymp_enums.h"
#include "runtime/trace.h"
#include "signalling/ymp_handler.h"

namespace peer {

namespace {
constexpr const char* kModule = "peer_bridge";
constexpr size_t kConnectionKeySize = 4;
constexpr size_t kGuidSize = 16;
} // namespace

const SocketEventPumpGroup& PeerPumpGroup() {
  static const SocketEventPumpGroup* group = new SocketEventPumpGroup("peer_bridge");
  return *group;
}

// One accepted connection. It reads the raw connection key first, then
// blocks like any signalling connection.
class LoopbackBridge::Leg : public YMPHandlerBase, public YMPHandlerBase::YHEventSink {
public:
  // The leg passes itself as its own event sink, so every handler callback below lands on this
  // same object.
  explicit Leg(LoopbackBridge& bridge) : YMPHandlerBase(this), m_bridge(bridge) {}
  // Unbinding in the destructor takes the leg off the pumps before its members are destroyed.
  ~Leg() override { GetEvent().Unbind(); }

  // The first 4 bytes of the stream are the raw connection key, not a block. Read asks only for
  // the bytes still missing, so a key split across reads (3 bytes, then 1) is assembled over two
  // calls. Once complete, the key sets both the TEA kept for SendWithConnectionKey and the
  // handler's cypher. If bytes are already waiting, the base reader takes them in this same call;
  // otherwise the next read event delivers them.
  void OnRead(SocketBase* socket, PBYTEArray& scratch) override {
    if (m_keyBytes.size() < kConnectionKeySize) {
      uint8_t bytes[kConnectionKeySize];
      size_t n = kConnectionKeySize - m_keyBytes.size();
      // A failed key read counts as the connection closing, so the bridge sees the leg gone with a
      // transport error.
      if (!Read(bytes, n)) {
        OnClosed(this);
        return;
      }
      m_keyBytes.insert(m_keyBytes.end(), bytes, bytes + n);
      if (m_keyBytes.size() < kConnectionKeySize)
        return;
      m_connectionKey.SetKey(m_keyBytes);
      SetCypherKey(m_keyBytes);
      if (!HasPendingData())
        return;
    }
    YMPHandlerBase::OnRead(socket, scratch);
  }

  // A block enciphered with the connection key, whatever the current key.
  bool SendWithConnectionKey(const YMPSignal& signal) {
    // Frame: a 2-byte big-endian length, then the encrypted payload, which is a block-type byte
    // followed by the encoded signal. For example, a 300-byte encrypted payload gets the header
    // 0x01 0x2C.
    std::vector<uint8_t> text;
    if (!signal.Encode(text))
      return false;
    std::vector<uint8_t> payload(text.size() + 1);
    payload[0] = e_blockSignal;
    std::copy(text.begin(), text.end(), payload.begin() + 1);
    // Encrypting with m_connectionKey rather than the handler's current key keeps refusals and the
    // bridge ready readable by the leg, even after SetCypherKey has switched the handler to the
    // joined key.
    payload = m_connectionKey.Encrypt(payload);
    PBYTEArray block(payload.size() + 2);
    block[0] = uint8_t(payload.size() >> 8);
    block[1] = uint8_t(payload.size());
    std::copy(payload.begin(), payload.end(), block.begin() + 2);
    return SendRaw(block);
  }

  void OnSignal(YMPHandlerBase*, YMPSignal* signal, bool&) override {
    // Only the first bridge setup goes to OnSetup. A repeated setup, like any other signal, goes
    // to the relay, which drops it unless the leg is paired.
    if (signal->GetType() == e_sig_bridgeSetup && !m_setupSeen) {
      m_setupSeen = true;
      m_bridge.OnSetup(this, *signal);
      return;
    }
    m_bridge.OnLegSignal(this, *signal);
  }
  void OnBinary(YMPHandlerBase*, const uint8_t* data, size_t length) override {
    m_bridge.OnLegBinary(this, data, length);
  }
  // The reason given here becomes the result of the release that the partner receives.
  void OnClosed(YMPHandlerBase*) override {
    Disconnect();
    m_bridge.OnLegGone(this, e_r_transportError);
  }
  void OnError(YMPHandlerBase*) override {
    Disconnect();
    m_bridge.OnLegGone(this, e_r_protocolError);
  }
  // Every signal passes the filter.
  bool FilterSignal(YMPHandlerBase*, const YMPSignal&) override { return true; }
  void OnConnected(YMPHandlerBase*, int) override {}
  void OnTick(YMPHandlerBase*) override {}
  const char* GetClass() const override { return "BridgeLeg"; }

  // Under the bridge's mutex.
  Leg* partner = nullptr;
  // Set on refusal, on a relayed release, on DropAll and on loss; an ended leg is neither paired
  // nor relayed from.
  bool ended = false;
  // True when the setup carried the master flag.
  bool caller = false;
  std::vector<uint8_t> guid;
  std::vector<uint8_t> keyHalf;
  // Pairing needs this to equal the guid enciphered under the joined key.
  std::vector<uint8_t> dataBlock;

private:
  LoopbackBridge& m_bridge;
  std::vector<uint8_t> m_keyBytes;
  // Keeps the 4-byte connection key for the leg's lifetime, whatever key the handler moves to.
  YMPCypher::TEA m_connectionKey;
  bool m_setupSeen = false;
};

// Each read event means a pending connection. It is accepted into a new Leg, which reaches the
// bridge only when Accept succeeds; otherwise the Leg is destroyed here.
class LoopbackBridge::Listener : public SocketTCP, public SocketBase::EventSink {
public:
  explicit Listener(LoopbackBridge& bridge) : SocketTCP(nullptr), m_bridge(bridge) { SetEventSink(this); }
  ~Listener() override { GetEvent().Unbind(); }
  void OnRead(SocketBase*, PBYTEArray&) override {
    auto leg = std::make_unique<Leg>(m_bridge);
    if (leg->Accept(*this))
      m_bridge.OnAccepted(std::move(leg));
  }
  void OnWrite(SocketBase*, PBYTEArray&) override {}
  void OnTimer(SocketBase*) override {}
  void OnOpen(SocketBase*) override {}
  void OnConnect(SocketBase*, int) override {}
  void OnClose(SocketBase*) override {}

private:
  LoopbackBridge& m_bridge;
};

LoopbackBridge::LoopbackBridge() : LoopbackBridge(Options()) {}

LoopbackBridge::LoopbackBridge(Options options) : m_options(std::move(options)) {}

LoopbackBridge::~LoopbackBridge() { Stop(); }

// Read interest is added before Open, and the socket is bound to the pumps only after a successful
// open. Port 0 lets the system pick the port, which GetAddress reads back.
bool LoopbackBridge::Start() {
  m_listener = std::make_unique<Listener>(*this);
  m_listener->GetEvent().Add(e_read);
  if (!m_listener->Open(IPPort(PIPSocket::Address::GetLoopback(), 0)))
    return false;
  m_listener->GetEvent().Bind(PeerPumpGroup());
  return true;
}

// The listener is unbound first, so no new legs are accepted. Setting m_stopped under the mutex
// makes a late OnAccepted drop its leg. The legs are swapped out so they are unbound, disconnected
// and destroyed without the mutex held.
void LoopbackBridge::Stop() {
  if (m_listener)
    m_listener->GetEvent().Unbind();
  std::vector<std::unique_ptr<Leg>> legs;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopped = true;
    legs.swap(m_legs);
  }
  // Off the pumps first: a leg may be relaying to another one right now.
  for (auto& leg : legs)
    leg->GetEvent().Unbind();
  for (auto& leg : legs)
    leg->Disconnect();
  legs.clear();
  m_listener.reset();
}

IPPort LoopbackBridge::GetAddress() const {
  return m_listener ? m_listener->GetLocalAddress() : IPPort();
}

std::vector<YMPSignal> LoopbackBridge::GetSetups() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_setups;
}

std::vector<YMPSignal> LoopbackBridge::GetRelayed() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_relayed;
}

int LoopbackBridge::GetLegCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return int(m_legs.size());
}

// A leg is marked ended before it is disconnected, so OnLegGone returns early and no partner gets
// a release from the bridge, only its closed connection. Dropped legs stay in m_legs, so
// GetLegCount does not change.
void LoopbackBridge::DropAll() {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto& leg : m_legs) {
    leg->ended = true;
    leg->Disconnect();
  }
}

// If the bridge has stopped, the unique_ptr goes out of scope and the accepted connection is
// destroyed unbound. Otherwise the leg is stored first and only then bound, so every event it
// raises finds it in m_legs.
void LoopbackBridge::OnAccepted(std::unique_ptr<Leg> leg) {
  Leg* raw = leg.get();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stopped)
      return;
    m_legs.push_back(std::move(leg));
  }
  raw->GetEvent().Add(e_read);
  raw->GetEvent().Bind(PeerPumpGroup());
}

// Every setup is recorded, refused ones included. The wrapper is given a copy because it takes a
// non-const pointer.
void LoopbackBridge::OnSetup(Leg* leg, const YMPSignal& setup) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_setups.push_back(setup);
  YMPSignal copy = setup;
  Sig::BridgeSetup wrapped(&copy);
  leg->guid = wrapped.GetGUID();
  leg->keyHalf = wrapped.GetKey();
  leg->dataBlock = wrapped.GetDataBlock();
  leg->caller = setup.HasElement(e_ele_masterFlag);
  // A guid that is not 16 bytes, or an empty key half, is refused with a protocol-error release
  // under the connection key. The leg is ended but stays connected and in m_legs.
  if (leg->guid.size() != kGuidSize || leg->keyHalf.empty()) {
    ++m_refusals;
    YMPSignal release(e_sig_release);
    Sig::Release(&release).SetResult(e_r_protocolError);
    leg->SendWithConnectionKey(release);
    leg->ended = true;
    return;
  }
  // With answerReady false, the setup is stored but never paired or answered.
  if (!m_options.answerReady)
    return;
  // Only the first earlier leg with the same guid that is unpaired and not ended is tried. If Pair
  // refuses, both legs end and the search stops.
  for (auto& other : m_legs) {
    Leg* candidate = other.get();
    if (candidate == leg || candidate->partner || candidate->ended || candidate->guid != leg->guid)
      continue;
    if (Pair(candidate, leg))
      return;
    break;
  }
}

// The joined key is the caller's half followed by the callee's; for example, two 6-byte halves
// make a 12-byte key. The proof is that key's TEA encryption of the guid, and both data blocks
// must equal it. When both caller flags match, the roles are assigned arbitrarily, but the flag
// test refuses the pair anyway.
bool LoopbackBridge::Pair(Leg* first, Leg* second) {
  Leg* caller = first->caller ? first : second;
  Leg* callee = first->caller ? second : first;
  std::vector<uint8_t> key = caller->keyHalf;
  key.insert(key.end(), callee->keyHalf.begin(), callee->keyHalf.end());
  const std::vector<uint8_t> proof = YMPCypher::TEA(key).Encrypt(caller->guid);
  if (first->caller == second->caller || caller->dataBlock != proof || callee->dataBlock != proof) {
    // Two callers, two callees or keys that do not join: neither leg is let in.
    ++m_refusals;
    YMPSignal release(e_sig_release);
    Sig::Release(&release).SetResult(e_r_authFail);
    for (Leg* leg : {first, second}) {
      leg->SendWithConnectionKey(release);
      leg->ended = true;
    }
    return false;
  }
  // Partners are linked before the readies go out. OnSetup still holds the mutex, so no relay
  // reaches either leg until both readies are sent.
  caller->partner = callee;
  callee->partner = caller;
  ++m_readyPairs;
  SendReady(caller, callee, key);
  SendReady(callee, caller, key);
  PTRACE(4, kModule, "INFO\tLoopbackBridge paired " << caller->GetPeerAddress() << " with "
                                                     << callee->GetPeerAddress());
  return true;
}

void LoopbackBridge::SendReady(Leg* leg, Leg* partner, const std::vector<uint8_t>& key) {
  auto text = [&](const IPPort& address, const std::string& given) {
    if (!given.empty())
      return given;
    return m_options.addressesWithPort ? address.AsString() : address.GetAddress().AsString();
  };
  YMPSignal ready(e_sig_bridgeReady);
  Sig::BridgeReady wrapped(&ready);
  wrapped.SetName(m_options.name);
  if (!m_options.udpForwarder.empty())
    wrapped.SetUdpForwarder(m_options.udpForwarder);
  wrapped.SetPeerAddress(text(partner->GetPeerAddress(), m_options.peerAddressText));
  wrapped.SetSelfAddress(text(leg->GetPeerAddress(), m_options.selfAddressText));
  // Re-key before the ready goes out: whatever the leg sends after reading
  // it is already under the joined key.
  leg->SetCypherKey(key);
  leg->SendWithConnectionKey(ready);
}

// A relayed release still goes to the partner, then ends both legs, so later signals from either
// side are dropped. Signals from unpaired legs are neither recorded nor counted.
void LoopbackBridge::OnLegSignal(Leg* leg, const YMPSignal& signal) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!leg->partner || leg->ended)
    return;
  m_relayed.push_back(signal);
  ++m_relayedSignals;
  leg->partner->SendSignal(signal);
  if (signal.GetType() == e_sig_release) {
    leg->ended = true;
    leg->partner->ended = true;
  }
}

// Binary blocks follow the signal rules but are only counted, not recorded.
void LoopbackBridge::OnLegBinary(Leg* leg, const uint8_t* data, size_t length) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!leg->partner || leg->ended)
    return;
  ++m_relayedBinaries;
  leg->partner->SendBinary(data, length);
}

// Only the first report counts. The partner gets one release under the joined key, carrying the
// reason (transport or protocol error), and is marked ended so its own loss sends nothing back.
void LoopbackBridge::OnLegGone(Leg* leg, int reason) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (leg->ended)
    return;
  leg->ended = true;
  Leg* partner = leg->partner;
  if (!partner || partner->ended)
    return;
  partner->ended = true;
  YMPSignal release(e_sig_release);
  Sig::Release(&release).SetResult(unsigned(reason));
  partner->SendSignal(release);
}

} // namespace peer
