// YMPHandlerBase: block framing, enciphering, probe answers and keep-alive.
#include "signalling/ymp_handler.h"

#include <algorithm>
#include <memory>

#include "protocol/ymp_enums.h"
#include "runtime/trace.h"

namespace {
constexpr const char* kModule = "ymp_handler";
// Passed to SetLinger when the socket opens, so closing waits up to this many seconds for unsent
// data.
constexpr uint16_t kLingerSeconds = 2;
} // namespace

// ---- DataReader -------------------------------------------------------------

YMPHandlerBase::DataReader::Result YMPHandlerBase::DataReader::Read(SocketBase& socket) {
  while (m_received < int(kHeaderSize)) {
    size_t n = kHeaderSize - size_t(m_received);
    // Read takes n as the room offered and returns it as the count actually read; n of 0 means
    // nothing is available right now.
    if (!socket.Read(m_header + m_received, n))
      return e_readError;
    if (n == 0)
      return e_incomplete;
    m_received += int(n);
    if (m_received == int(kHeaderSize)) {
      // The two header bytes are a big-endian payload length that counts the flag byte too, e.g.
      // 0x01 0x05 gives 261.
      m_expected = uint16_t((m_header[0] << 8) | m_header[1]);
      // A zero-length block completes with empty data; OnRead then warns and passes nothing to
      // OnBlock.
      if (m_expected == 0) {
        clear();
        return e_complete;
      }
      resize(m_expected);
    } else if (!socket.HasPendingData()) {
      return e_incomplete;
    }
  }
  // m_received counts header bytes too, which is why the payload offset subtracts kHeaderSize.
  const int total = int(kHeaderSize) + m_expected;
  while (m_received < total) {
    size_t n = size_t(total - m_received);
    if (!socket.Read(data() + (m_received - int(kHeaderSize)), n))
      return e_readError;
    if (n == 0)
      return e_incomplete;
    m_received += int(n);
    if (m_received < total && !socket.HasPendingData())
      return e_incomplete;
  }
  return e_complete;
}

// OnRead calls this after every complete block or read error, so the next read starts on a fresh
// header.
void YMPHandlerBase::DataReader::Reset() {
  m_received = 0;
  m_expected = 0;
  clear();
}

// ---- YMPHandlerBase -----------------------------------------------------------

YMPHandlerBase::YMPHandlerBase(YHEventSink* owner)
    : SocketTCP(nullptr), m_owner(owner), m_probeTimer(kKeepAliveProbeMs),
      m_ackTimer(kKeepAliveLossMs) {
  // The handler is its own sink, so socket events arrive at OnRead, OnTimer, OnOpen, OnConnect and
  // OnClose.
  SetEventSink(this);
}

YMPHandlerBase::~YMPHandlerBase() {
  // Leave the pump before the members the sink calls use go away.
  GetEvent().Unbind();
}

// Enabling restarts both timers, so the first probe goes out a full probe interval later rather
// than at once.
void YMPHandlerBase::EnableKeepAlive(bool enable) {
  std::lock_guard<std::mutex> lock(m_timerMutex);
  m_keepAlive = enable;
  if (enable) {
    m_probeTimer.Restart();
    m_ackTimer.Restart();
    m_awaitingAck = false;
  }
}

void YMPHandlerBase::RestartKeepAliveTimers() {
  std::lock_guard<std::mutex> lock(m_timerMutex);
  m_probeTimer.Restart();
  m_ackTimer.Restart();
  m_awaitingAck = false;
}

void YMPHandlerBase::SetCypherKey(const void* key, size_t length) {
  std::lock_guard<rt::OwnedMutex> lock(m_sendMutex);
  m_cypher.SetKey(key, length);
}

bool YMPHandlerBase::IsCypherEnabled() const {
  std::lock_guard<rt::OwnedMutex> lock(m_sendMutex);
  return m_cypher.IsEnabled();
}

// m_sendBuffer is shared by SendSignal and SendBinary, so the caller must hold m_sendMutex until
// the write finishes.
bool YMPHandlerBase::WriteLocked(size_t length) {
  m_sendMutex.AssertHeld();
  size_t n = length;
  return SocketTCP::Write(m_sendBuffer.data(), n);
}

bool YMPHandlerBase::SendSignal(const YMPSignal& signal) {
  std::lock_guard<rt::OwnedMutex> lock(m_sendMutex);
  // Layout is two length bytes, one flag byte, then the payload, hence the offset of 3.
  if (m_sendBuffer.size() < 3)
    m_sendBuffer.resize(256);
  size_t n = m_sendBuffer.size() - 3;
  if (!signal.Encode(m_sendBuffer.data() + 3, n)) {
    if (n < 1)
      return false; // longer than a block can carry
    // The failed Encode left n at the size it needs; the buffer grows to fit exactly and the
    // signal is encoded again.
    m_sendBuffer.resize(n + 3);
    if (!signal.Encode(m_sendBuffer.data() + 3, n))
      return false;
  }
  // The length counts the flag byte, e.g. 100 encoded bytes give 101, sent as 0x00 0x65.
  const size_t payload = n + 1;
  m_sendBuffer[0] = uint8_t(payload >> 8);
  m_sendBuffer[1] = uint8_t(payload);
  m_sendBuffer[2] = e_blockSignal;
  // Only the flag and the payload are enciphered, in place; the length stays clear so the reader
  // can frame a block before deciphering it.
  m_cypher.Encrypt(m_sendBuffer.data() + 2, payload, m_sendBuffer.data() + 2);
  PTRACE_INFO(4, kModule, " send signal type=" << TagName(signal.GetType()));
  PTRACE_INFO(5, kModule, "\ncontent:\n--------\n" << signal.Dump() << "--------");
  return WriteLocked(n + 3);
}

bool YMPHandlerBase::SendBinary(const void* data, size_t length) {
  if (!data || length > kMaxData)
    return false;
  std::lock_guard<rt::OwnedMutex> lock(m_sendMutex);
  const size_t payload = length + 1;
  m_sendBuffer.resize(length + 3);
  m_sendBuffer[0] = uint8_t(payload >> 8);
  m_sendBuffer[1] = uint8_t(payload);
  m_sendBuffer[2] = e_blockBinary;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  std::copy(bytes, bytes + length, m_sendBuffer.begin() + 3);
  m_cypher.Encrypt(m_sendBuffer.data() + 2, payload, m_sendBuffer.data() + 2);
  PTRACE_INFO(4, kModule, " send binary size=" << length);
  return WriteLocked(length + 3);
}

// Bytes go out as given, with no framing, no enciphering and no m_sendMutex.
bool YMPHandlerBase::SendRaw(const PBYTEArray& bytes) {
  size_t n = bytes.size();
  return SocketTCP::Write(bytes.data(), n);
}

// Deletion is queued as an event rather than done here.
void YMPHandlerBase::DeleteLater() { GetEvent().Add(e_delete, false); }

// The socket closes first; the partial block and its deadline are then cleared so a later
// connection starts from a clean header.
void YMPHandlerBase::Disconnect() {
  SocketTCP::Close(false);
  std::lock_guard<std::mutex> lock(m_readMutex);
  m_reader.Reset();
  m_blockTimer.Start(PassiveTimer::kDisarm);
  m_blockLost = false;
}

size_t YMPHandlerBase::GetPartialBlockBytes() const {
  std::lock_guard<std::mutex> lock(m_readMutex);
  return size_t(m_reader.GetReceived());
}

void YMPHandlerBase::OnSendRoundTrip(Sig::RoundTrip&) {}
void YMPHandlerBase::OnRoundTrip(Sig::RoundTrip&) {}
void YMPHandlerBase::OnSendRoundTripAck(Sig::RoundTripAck&) {}
void YMPHandlerBase::OnRoundTripAck(Sig::RoundTripAck&) {}

void YMPHandlerBase::OnRead(SocketBase*, PBYTEArray&) {
  {
    // Any data at all counts as life (a block that never completes does
    // not: its own deadline, below and in OnTimer).
    std::lock_guard<std::mutex> lock(m_timerMutex);
    m_ackTimer.Restart();
    m_awaitingAck = false;
  }
  // The payload is moved into this local so the owner's callbacks run after m_readMutex is
  // released.
  PBYTEArray block;
  DataReader::Result result;
  {
    std::lock_guard<std::mutex> lock(m_readMutex);
    result = m_reader.Read(*this);
    if (result == DataReader::e_incomplete) {
      // The window runs from the block's first byte.
      if (m_reader.GetReceived() > 0 && !m_blockTimer.IsArmed() && !m_blockLost)
        m_blockTimer.Start(kBlockCompleteMs);
      return;
    }
    // Any result other than incomplete ends the current block's completion window.
    m_blockTimer.Start(PassiveTimer::kDisarm);
    m_blockLost = false;
    if (result == DataReader::e_complete) {
      if (m_reader.GetExpected() == 0)
        PTRACE_WARN(kModule, " zero size block received!!");
      // Hand the payload out, keep the storage of the previous one.
      block.swap(static_cast<PBYTEArray&>(m_reader));
    } else {
      PTRACE_INFO(4, kModule, " Read err = " << GetError().GetErrorText(SocketError::e_read));
    }
    // This runs after the swap, so the reader starts the next block at its header.
    m_reader.Reset();
  }
  // Owner calls run without the reader's lock: they may Disconnect.
  if (result == DataReader::e_readError) {
    // A read error is reported to the owner as a close.
    if (m_owner)
      m_owner->OnClosed(this);
    return;
  }
  if (!block.empty())
    OnBlock(block.data(), block.size());
}

void YMPHandlerBase::OnBlock(uint8_t* payload, size_t length) {
  // length includes the flag byte, so a block of the flag alone carries nothing and is rejected.
  if (length <= 1) {
    PTRACE_WARN(kModule, " invalid size of block bin len=" << (long(length) - 1) << ", , peer=" << GetPeerAddress());
    return;
  }
  {
    std::lock_guard<rt::OwnedMutex> lock(m_sendMutex);
    // The cypher is shared with the send path, so it is used under the same lock.
    m_cypher.Decrypt(payload, length, payload);
  }
  switch (payload[0]) {
  case e_blockBinary:
    PTRACE_INFO(5, kModule, " received binary,size=" << length - 1);
    if (m_owner)
      m_owner->OnBinary(this, payload + 1, length - 1);
    return;
  case e_blockSignal:
    DeliverSignal(payload + 1, length - 1);
    return;
  default:
    PTRACE_WARN(kModule, " got a UNKNOWN block,flag=" << int(payload[0]) << ", peer=" << GetPeerAddress());
    if (m_owner)
      m_owner->OnError(this);
    return;
  }
}

void YMPHandlerBase::DeliverSignal(const uint8_t* text, size_t length) {
  auto signal = std::make_unique<YMPSignal>();
  if (!signal->Decode(text, length)) {
    PTRACE_WARN(kModule, " failed to decode signal,bin size=" << length << ", peer=" << GetPeerAddress());
    if (m_owner)
      m_owner->OnError(this);
    return;
  }
  PTRACE_INFO(4, kModule, " received signal type=" << TagName(signal->GetType()));
  PTRACE_INFO(5, kModule, "\ncontent:\n--------\n" << signal->Dump() << "--------");
  switch (signal->GetType()) {
  // Keep-alive signals need no handling; OnRead already restarted the ack timer when their bytes
  // arrived.
  case e_sig_keepAlive:
  case e_sig_keepAliveAck:
    return;
  // A probe is answered at once, and the hooks let derived classes read the probe and fill in the
  // ack.
  case e_sig_roundTrip: {
    Sig::RoundTrip probe(signal.get());
    OnRoundTrip(probe);
    YMPSignal answer(e_sig_roundTripAck);
    Sig::RoundTripAck wrapped(&answer);
    OnSendRoundTripAck(wrapped);
    SendSignal(answer);
    return;
  }
  case e_sig_roundTripAck: {
    Sig::RoundTripAck answer(signal.get());
    OnRoundTripAck(answer);
    return;
  }
  default:
    break;
  }
  if (!m_owner)
    return;
  // When FilterSignal returns false, the signal is dropped and the unique_ptr frees it.
  if (!m_owner->FilterSignal(this, *signal)) {
    PTRACE_INFO(3, kModule, " signal " << TagName(signal->GetType()) << " is filtered");
    return;
  }
  // If the owner sets keep, it takes ownership of the signal; otherwise the unique_ptr frees it
  // here.
  bool keep = false;
  m_owner->OnSignal(this, signal.get(), keep);
  if (keep)
    signal.release();
}

void YMPHandlerBase::OnWrite(SocketBase*, PBYTEArray&) {}

void YMPHandlerBase::OnTimer(SocketBase*) {
  if (m_owner)
    m_owner->OnTick(this);
  if (!IsOpen())
    return;
  // Stays -1 when no block has stalled, otherwise holds the bytes the stalled block had received.
  int stalled = -1;
  {
    std::lock_guard<std::mutex> lock(m_readMutex);
    // The block window is armed only while a block is partly read, so it expires only for a block
    // that never completed.
    if (m_blockTimer.IsExpired()) {
      // Reported once; the next block gets a window of its own.
      m_blockTimer.Start(PassiveTimer::kDisarm);
      m_blockLost = true;
      stalled = m_reader.GetReceived();
    }
  }
  if (stalled >= 0) {
    PTRACE_INFO(4, kModule, " timeout to complete block, received=" << stalled);
    if (m_owner)
      m_owner->OnClosed(this);
    return;
  }
  if (!m_keepAlive.load())
    return;
  bool probe = false;
  bool lost = false;
  {
    std::lock_guard<std::mutex> lock(m_timerMutex);
    // When the probe interval runs out, a roundTrip is sent and the wait for an answer begins.
    // Incoming data clears m_awaitingAck; if the ack timer expires while still waiting, the link
    // is reported closed.
    if (m_probeTimer.IsExpired()) {
      m_probeTimer.Restart();
      m_ackTimer.Restart();
      m_awaitingAck = true;
      probe = true;
    } else if (m_awaitingAck && m_ackTimer.IsExpired()) {
      m_probeTimer.Restart();
      m_ackTimer.Restart();
      m_awaitingAck = false;
      lost = true;
    }
  }
  // The probe is sent after m_timerMutex is released; SendSignal takes only m_sendMutex.
  if (probe) {
    YMPSignal signal(e_sig_roundTrip);
    Sig::RoundTrip wrapped(&signal);
    OnSendRoundTrip(wrapped);
    SendSignal(signal);
  }
  if (lost) {
    PTRACE_INFO(4, kModule, " timeout to get roundTripAck");
    if (m_owner)
      m_owner->OnClosed(this);
  }
}

// Sets no-delay, linger and TCP keep-alive on the socket, then starts the protocol's own
// keep-alive timers afresh.
void YMPHandlerBase::OnOpen(SocketBase*) {
  SetNoDelay(true);
  SetLinger(true, kLingerSeconds);
  SetKeepAlive(true);
  RestartKeepAliveTimers();
}

void YMPHandlerBase::OnConnect(SocketBase*, int error) {
  // The timers are restarted before the owner hears of the connection, so no probe is already
  // overdue when it does.
  RestartKeepAliveTimers();
  if (m_owner)
    m_owner->OnConnected(this, error);
}

// Every close reaches the owner as OnClosed, the same call used for read errors and timeouts.
void YMPHandlerBase::OnClose(SocketBase*) {
  if (m_owner)
    m_owner->OnClosed(this);
}
