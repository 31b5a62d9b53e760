// SocketTCP: connect with a deadline, accept, and the queued write path.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/uio.h>

#include "net_assert.h"
#include "network/socket_tcp.h"
#include "runtime/trace.h"

namespace {
constexpr const char* kModule = "socket_tcp";
std::atomic<SocketTCP::LockHook> g_lockHook{nullptr};
} // namespace

void SocketTCP::SetLockHook(LockHook hook) { g_lockHook = hook; }

void SocketTCP::RunLockHook(const char* operation) {
  if (LockHook hook = g_lockHook.load())
    hook(*this, operation);
}

void SocketTCP::WriteBuffers::PushFront(PBYTEArray buffer) {
  if (m_frontSent != 0 && !m_list.empty())
    m_list.front().erase(m_list.front().begin(), m_list.front().begin() + long(m_frontSent));
  m_frontSent = 0;
  m_list.push_front(std::move(buffer));
}

PBYTEArray SocketTCP::WriteBuffers::PopFront() {
  PBYTEArray front = std::move(m_list.front());
  m_list.pop_front();
  front.erase(front.begin(), front.begin() + long(m_frontSent));
  m_frontSent = 0;
  return front;
}

void SocketTCP::WriteBuffers::Clear() {
  m_list.clear();
  m_frontSent = 0;
}

const uint8_t* SocketTCP::WriteBuffers::Unsent(size_t index, size_t& length) const {
  const size_t skip = index == 0 ? m_frontSent : 0;
  length = m_list[index].size() - skip;
  return m_list[index].data() + skip;
}

void SocketTCP::WriteBuffers::Consume(size_t bytes) {
  while (bytes > 0 && !m_list.empty()) {
    const size_t left = m_list.front().size() - m_frontSent;
    if (bytes < left) {
      m_frontSent += bytes;
      return;
    }
    bytes -= left;
    m_list.pop_front();
    m_frontSent = 0;
  }
}

SocketTCP::SocketTCP(EventSink* sink) : SocketBase(e_stream, sink) {}

SocketTCP::~SocketTCP() {
  // Leave the pump first: its thread may be inside a sink call of this socket.
  m_event.Unbind();
  Close(false);
}

bool SocketTCP::Accept(SocketBase& listener) {
  if (IsOpen())
    Close(false);
  if (!m_core.Accept(listener.GetCore()))
    return false;
  m_state = e_connected;
  OnHandleOpened();
  return true;
}

bool SocketTCP::Connect(const IPPort& remote, uint32_t timeoutMs, bool reuseAddr, const IPPort& local) {
  if (IsOpen())
    Close(false);
  if (!m_core.Create(e_stream))
    return false;
  if (!local.GetAddress().IsAny() || local.GetPort() != 0) {
    sockaddr_in addr;
    local.ToSockAddr(addr);
    if (!m_core.Bind(addr, reuseAddr)) {
      ReleaseHandle(false);
      return false;
    }
  }
  ForgetPendingClose();
  if (EventSink* sink = m_sink.load())
    sink->OnOpen(this);
  sockaddr_in addr;
  remote.ToSockAddr(addr);
  if (!m_core.Connect(addr)) {
    ReleaseHandle(false);
    m_state = e_closed;
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(m_deadlineMutex);
    m_connectDeadline.Start(timeoutMs);
  }
  m_state = e_connecting;
  m_event.Add(0, true);
  return true;
}

bool SocketTCP::Write(const void* data, size_t& length) {
  RunLockHook("Write");
  std::lock_guard<std::recursive_mutex> lock(m_writeMutex);
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  if (m_overflowed) {
    // Lost already, and reported once: nothing more goes out or is owed.
    length = 0;
    m_error.SetError(SocketError::e_write, SocketError::NoMemory, ENOBUFS);
    return false;
  }
  if (!m_writeBuffers.IsEmpty()) {
    // Behind queued data: never jump the queue.
    if (!Enqueue(bytes, length))
      return Overflow(length, length);
    m_event.Add(e_write, false);
    return true;
  }
  size_t asked = length;
  size_t sent = length;
  if (!SocketBase::Write(data, sent)) {
    length = 0;
    // Owed, not reported: the pump delivers OnClose without this lock.
    m_event.Apply(e_close, false);
    return false;
  }
  if (!NET_ASSERT(sent <= asked, kModule, "wlen>len!"))
    sent = asked;
  if (sent < asked) {
    if (!Enqueue(bytes + sent, asked - sent))
      return Overflow(length, asked - sent);
    m_event.Add(e_write, true);
  }
  length = asked;
  return true;
}

bool SocketTCP::Enqueue(const uint8_t* bytes, size_t length) {
  if (length > m_maxQueuedBytes.load() || m_queuedBytes > m_maxQueuedBytes.load() - length)
    return false;
  m_writeBuffers.PushBack(PBYTEArray(bytes, bytes + length));
  m_queuedBytes += length;
  return true;
}

bool SocketTCP::Overflow(size_t& length, size_t wanted) {
  PTRACE_WARN(kModule, " write queue full (" << m_queuedBytes << " bytes queued, " << wanted << " more, bound "
                                             << m_maxQueuedBytes.load() << "): connection lost");
  m_overflowed = true;
  m_writeBuffers.Clear();
  m_queuedBytes = 0;
  m_error.SetError(SocketError::e_write, SocketError::NoMemory, ENOBUFS);
  length = 0;
  m_event.Remove(e_write);
  // The peer takes nothing: no event of this socket may come soon, so the
  // pump is woken (and a timer pass delivers it at the latest).
  m_event.Apply(e_close, true);
  return false;
}

bool SocketTCP::Flush() {
  std::lock_guard<std::recursive_mutex> lock(m_writeMutex);
  if (m_writeBuffers.IsEmpty()) {
    m_event.Remove(e_write);
    return true;
  }
  if (!m_core.IsValid()) {
    m_error.SetError(SocketError::e_write, SocketError::NotOpen, EBADF);
    m_event.Apply(e_close, false);
    return false;
  }
  // The queued blocks in one call: a pump turn moves as much as the kernel
  // takes instead of one block per poll.
  iovec pieces[kMaxGather];
  const int count = int(std::min<size_t>(m_writeBuffers.GetCount(), kMaxGather));
  size_t asked = 0;
  for (int i = 0; i < count; ++i) {
    size_t length = 0;
    pieces[i].iov_base = const_cast<uint8_t*>(m_writeBuffers.Unsent(size_t(i), length));
    pieces[i].iov_len = length;
    asked += length;
  }
  size_t sent = asked;
  if (!m_core.SendGather(pieces, count, sent)) {
    // Recorded only: the caller reports the close once this lock is gone,
    // since the owner's OnClose may wait for a thread that waits for it.
    m_event.Apply(e_close, false);
    return false;
  }
  if (!NET_ASSERT(sent <= asked, kModule, "wlen>len!"))
    sent = asked;
  m_queuedBytes -= sent;
  m_writeBuffers.Consume(sent);
  return true;
}

void SocketTCP::Close(bool immediate) {
  RunLockHook("Close");
  SocketBase::Close(immediate);
  m_state = e_closed;
  std::lock_guard<std::recursive_mutex> lock(m_writeMutex);
  m_writeBuffers.Clear();
  m_queuedBytes = 0;
  m_overflowed = false;
}

size_t SocketTCP::GetQueuedBytes() const {
  std::lock_guard<std::recursive_mutex> lock(m_writeMutex);
  return m_queuedBytes;
}

size_t SocketTCP::GetPendingWriteCount() const {
  std::lock_guard<std::recursive_mutex> lock(m_writeMutex);
  return m_writeBuffers.GetCount();
}

bool SocketTCP::IsConnectTimedOut() const {
  if (m_state.load() != e_connecting)
    return false;
  std::lock_guard<std::mutex> lock(m_deadlineMutex);
  return m_connectDeadline.IsExpired();
}
