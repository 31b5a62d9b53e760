// SocketTCP: connect with a deadline, accept, and the queued write path.
#include <cstring>
#include <netinet/in.h>

#include "net_assert.h"
#include "network/socket_tcp.h"
#include "runtime/trace.h"

namespace {
constexpr const char* kModule = "socket_tcp";
} // namespace

PBYTEArray SocketTCP::WriteBuffers::PopFront() {
  PBYTEArray front = std::move(m_list.front());
  m_list.pop_front();
  return front;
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
  if (!m_core.Accept(listener.GetHandle()))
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
  std::lock_guard<std::recursive_mutex> lock(m_writeMutex);
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  if (!m_writeBuffers.IsEmpty()) {
    // Behind queued data: never jump the queue.
    m_writeBuffers.PushBack(PBYTEArray(bytes, bytes + length));
    m_event.Add(e_write, false);
    return true;
  }
  size_t asked = length;
  size_t sent = length;
  if (!SocketBase::Write(data, sent)) {
    length = 0;
    m_event.Apply(e_close, false);
    return false;
  }
  if (!NET_ASSERT(sent <= asked, kModule, "wlen>len!"))
    sent = asked;
  if (sent < asked) {
    m_writeBuffers.PushBack(PBYTEArray(bytes + sent, bytes + asked));
    m_event.Add(e_write, true);
  }
  length = asked;
  return true;
}

bool SocketTCP::Flush() {
  std::lock_guard<std::recursive_mutex> lock(m_writeMutex);
  if (m_writeBuffers.IsEmpty()) {
    m_event.Remove(e_write);
    return true;
  }
  PBYTEArray head = m_writeBuffers.PopFront();
  size_t sent = head.size();
  if (!SocketBase::Write(head.data(), sent)) {
    m_writeBuffers.PushFront(std::move(head));
    if (EventSink* sink = m_sink.load())
      sink->OnClose(this);
    return false;
  }
  if (sent < head.size()) {
    head.erase(head.begin(), head.begin() + long(sent));
    m_writeBuffers.PushFront(std::move(head));
  }
  return true;
}

void SocketTCP::Close(bool immediate) {
  SocketBase::Close(immediate);
  m_state = e_closed;
  std::lock_guard<std::recursive_mutex> lock(m_writeMutex);
  m_writeBuffers.Clear();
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
