// YRTPSocket: binding, reflector probes, enciphered datagrams, keep-alive,
// silence rounds and the choice of the destination.
#include "media/yrtp_socket.h"

#include "network/port_range.h"
#include "network/socket_event_pump_group.h"
#include "runtime/trace.h"

namespace {
constexpr const char* kModule = "yrtp_socket";
constexpr int kAllFlags = e_read | e_write | e_timer | e_connect;

bool IsUsable(const IPPort& address) { return address.GetAddress().IsValid() && address.GetPort() != 0; }
} // namespace

// ---- SendAddress ------------------------------------------------------------

void YRTPSocket::SendAddress::SetLan(const IPPort& address) {
  {
    std::lock_guard lock(m_mutex);
    m_round = 0;
  }
  Set(e_lan, address);
}

void YRTPSocket::SendAddress::Set(Candidate which, const IPPort& address) {
  {
    std::lock_guard lock(m_mutex);
    if (m_candidates[which] == address)
      return;
  }
  if (!IsUsable(address) || IsOwnAddress(address))
    return;
  std::lock_guard lock(m_mutex);
  m_candidates[which] = address;
  ChooseLocked();
}

bool YRTPSocket::SendAddress::IsOwnAddress(const IPPort& address) const {
  // Sending to ourselves would loop our own media back.
  if (address.GetPort() != m_socket.GetLocalAddress().GetPort())
    return false;
  PIPSocket::InterfaceTable table;
  if (!PIPSocket::GetInterfaceTable(table))
    return false;
  for (const auto& entry : table)
    if (entry.address == address.GetAddress())
      return true;
  return false;
}

void YRTPSocket::SendAddress::NextRound() {
  std::lock_guard lock(m_mutex);
  m_candidates[e_heard] = IPPort();
  ++m_round;
  ChooseLocked();
}

void YRTPSocket::SendAddress::Reset() {
  std::lock_guard lock(m_mutex);
  for (auto& candidate : m_candidates)
    candidate = IPPort();
  m_round = kFirstRound;
}

IPPort YRTPSocket::SendAddress::Get(Candidate which) const {
  std::lock_guard lock(m_mutex);
  return m_candidates[which];
}

int YRTPSocket::SendAddress::GetRound() const {
  std::lock_guard lock(m_mutex);
  return m_round;
}

void YRTPSocket::SendAddress::ChooseLocked() {
  m_mutex.AssertHeld();
  IPPort chosen;
  if (IsUsable(m_candidates[e_heard]))
    chosen = m_candidates[e_heard];
  else if (m_round == 0)
    chosen = IsUsable(m_candidates[e_lan]) ? m_candidates[e_lan] : m_candidates[e_wan];
  else if (m_round == 1)
    chosen = m_candidates[e_wan];
  else
    chosen = m_candidates[e_forwarder];
  if (!IsUsable(chosen))
    return;
  m_socket.SetSendAddress(chosen);
  PTRACE_INFO(5, kModule, " apply to " << chosen);
}

// ---- YRTPSocket -------------------------------------------------------------

YRTPSocket::YRTPSocket(YSEventSink* owner)
    : m_socket(nullptr), m_owner(owner), m_probeTimer(kProbeIntervalMs), m_sendAddress(m_socket) {
  m_socket.SetEventSink(this);
}

YRTPSocket::~YRTPSocket() { Close(); }

int YRTPSocket::Open() {
  Close();
  {
    std::lock_guard<std::mutex> lock(m_publicMutex);
    m_probeTimer.Restart();
  }
  bool bound = false;
  for (int attempt = 0; attempt < kBindAttempts && !bound; ++attempt)
    bound = m_socket.Open(IPPort(PIPSocket::Address::GetAny(), MediaPortRange().GetNext()));
  if (!bound) {
    PTRACE_ERR(kModule, " no free media port after " << kBindAttempts << " attempts");
    return 0;
  }
  m_socket.GetEvent().Add(e_read);
  m_socket.GetEvent().Bind(RTPPumpGroup());
  SendProbes();
  return 1;
}

void YRTPSocket::Close() {
  m_socket.GetEvent().Remove(kAllFlags);
  m_socket.GetEvent().Unbind();
  m_sent = 0;
  m_sentAtTick = 0;
  m_received = 0;
  m_receivedAtTick = 0;
  m_silentTicks = 0;
  m_sendAddress.Reset();
  m_learner.Reset();
  m_socket.SetSendAddress(IPPort());
  {
    // The next Open binds another port, so the old public address is stale.
    std::lock_guard<std::mutex> lock(m_publicMutex);
    m_publicAddress = IPPort();
  }
  m_socket.Close();
}

int YRTPSocket::Send(const YRTPFrame& frame) {
  if (!m_socket.IsOpen())
    return 0;
  size_t length = frame.size();
  // Enciphered into a buffer of this call's own, so the lock covers only the
  // cipher and the pump's deciphering never waits behind a sendto. A frame
  // longer than any peer takes still goes out as before, from the heap.
  uint8_t onStack[YRTPFrame::kMaxSize];
  std::vector<uint8_t> onHeap;
  uint8_t* enciphered = onStack;
  if (length > sizeof(onStack)) {
    onHeap.resize(length);
    enciphered = onHeap.data();
  }
  const uint8_t* datagram = frame.data();
  {
    std::lock_guard<std::mutex> lock(m_cypherMutex);
    if (m_cypher.IsEnabled()) {
      m_cypher.Encrypt(frame.data(), length, enciphered);
      datagram = enciphered;
    }
  }
  // Remembered before it leaves, so that a reflector cannot send it back
  // faster than the learner hears of it.
  m_learner.RememberOwn(frame.data(), length);
  if (!m_socket.Write(datagram, length))
    return 0;
  ++m_sent;
  return 1;
}

void YRTPSocket::SetCypherKey(const std::vector<uint8_t>& key) {
  std::lock_guard<std::mutex> lock(m_cypherMutex);
  m_cypher.SetKey(key);
}

void YRTPSocket::SetReflectorAddress(const IPPort& address) {
  std::lock_guard<std::mutex> lock(m_publicMutex);
  m_reflectorAddress = address;
}

IPPort YRTPSocket::GetReflectorAddress() const {
  std::lock_guard<std::mutex> lock(m_publicMutex);
  return m_reflectorAddress;
}

IPPort YRTPSocket::GetPublicAddress() const {
  std::lock_guard<std::mutex> lock(m_publicMutex);
  return m_publicAddress;
}

void YRTPSocket::SendProbes() {
  IPPort reflector = GetReflectorAddress();
  // Without a reflector there is nobody to ask (and 0.0.0.0 would mean
  // this host).
  if (!IsUsable(reflector))
    return;
  for (int i = 0; i < kProbeCopies; ++i) {
    size_t length = m_probe.size();
    m_socket.WriteTo(m_probe.data(), length, reflector);
  }
}

void YRTPSocket::OnRead(SocketBase*, PBYTEArray& scratch) {
  // Room for exactly the largest frame per datagram: the socket drops longer
  // datagrams whole instead of handing out a truncated one. One call takes
  // what is waiting; a short batch means nothing is left, with no further
  // call to learn it.
  constexpr size_t kSlot = YRTPFrame::kMaxSize;
  if (scratch.size() < kReadsPerEvent * kSlot)
    scratch.resize(kReadsPerEvent * kSlot);
  size_t lengths[kReadsPerEvent];
  IPPort from[kReadsPerEvent];
  int read = 0;
  if (!m_socket.ReadFromMany(scratch.data(), kSlot, kReadsPerEvent, lengths, from, read))
    return;
  for (int i = 0; i < read && m_socket.IsOpen(); ++i)
    if (lengths[i] != 0)
      OnDatagram(scratch.data() + size_t(i) * kSlot, lengths[i], from[i]);
}

void YRTPSocket::OnDatagram(uint8_t* bytes, size_t length, const IPPort& from) {
  if (m_probe.IsReply(bytes, length)) {
    // A reply to our own probe is never media, whatever it carries.
    IPPort address;
    if (!m_probe.ParseReply(bytes, length, address) || !IsUsable(address))
      return;
    {
      std::lock_guard<std::mutex> lock(m_publicMutex);
      if (address == m_publicAddress)
        return;
      m_publicAddress = address;
    }
    PTRACE_INFO(4, kModule, " public address " << address);
    if (m_owner)
      m_owner->OnPublicAddress(address, m_socket.GetLocalAddress());
    return;
  }
  if (length < YRTPFrame::kHeaderSize)
    return;
  {
    std::lock_guard<std::mutex> lock(m_cypherMutex);
    if (m_cypher.IsEnabled())
      m_cypher.Decrypt(bytes, length, bytes);
  }
  if (!YRTPFrame::HasVersion(bytes, length))
    return;
  if (length == YRTPFrame::kHeaderSize) {
    // The peer's keep-alive says the path works, from whichever port its
    // NAT gives it. It never moves the destination, so nobody takes the
    // call's media with one.
    ++m_received;
    return;
  }
  const bool known = m_learner.IsAdopted(from);
  if (!m_learner.Take(from, bytes, length))
    return; // a source on probation: neither heard nor delivered
  if (!known)
    PTRACE_INFO(4, kModule, " media source " << from << " adopted");
  ++m_received;
  m_sendAddress.SetHeard(from);
  PTRACE_INFO(7, kModule, " receive yrtp from " << from);
  if (m_owner)
    m_owner->OnMediaData(bytes, length);
}

void YRTPSocket::OnTimer(SocketBase*) {
  if (!m_socket.IsOpen())
    return;
  // The keep-alive counts as sent, so an idle socket sends every second tick.
  const unsigned sent = m_sent.load();
  if (sent == m_sentAtTick.load())
    Send(YRTPFrame());
  else
    m_sentAtTick = sent;

  const unsigned received = m_received.load();
  if (received == m_receivedAtTick.load()) {
    ++m_silentTicks;
  } else {
    m_silentTicks = 0;
    m_receivedAtTick = received;
  }

  bool probe = false;
  {
    std::lock_guard<std::mutex> lock(m_publicMutex);
    if (m_probeTimer.IsExpired()) {
      m_probeTimer.Restart();
      probe = !IsUsable(m_publicAddress);
    }
  }
  if (probe)
    SendProbes();

  if (m_silentTicks.load() > kSilentTicks) {
    m_silentTicks = 0;
    m_sendAddress.NextRound();
  }
}

void YRTPSocket::OnWrite(SocketBase*, PBYTEArray&) {}
void YRTPSocket::OnOpen(SocketBase*) {}
void YRTPSocket::OnConnect(SocketBase*, int) {}
void YRTPSocket::OnClose(SocketBase*) {}
