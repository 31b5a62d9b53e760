// SocketEventBinder, SocketEventNIO and its UnblockPipe: the machinery a
// pump thread runs.
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "network/socket_event_binder.h"
#include "network/socket_event_nio.h"
#include "network/socket_tcp.h"
#include "runtime/thread.h"
#include "runtime/tick.h"
#include "runtime/trace.h"

namespace {
constexpr const char* kModule = "event_nio";
constexpr int kWakeMask = e_read | e_write | e_connect;
// With a test clock the pump looks at the clock this often (real ms), so
// advancing it reaches the timer pass promptly.
constexpr int kTestClockPollMs = 5;
} // namespace

// ---- SocketEventBinder ----------------------------------------------------

SocketEventBinder::SocketEventBinder(SocketEventNIO& nio, PBYTEArray& scratch)
    : m_nio(nio), m_scratch(scratch) {}

SocketEventBinder::~SocketEventBinder() = default;

void SocketEventBinder::Attach(SocketBase* socket) {
  if (!socket)
    return;
  // No binder lock: until published to the socket and handed to a pump this
  // binder is reachable from nowhere else, and taking it here (under the
  // pump manager's lock) would order it before that lock, while sink calls,
  // which may bind other sockets, order it after.
  m_socket = socket;
  {
    std::lock_guard<std::mutex> eventLock(socket->GetEvent().m_mutex);
    socket->GetEvent().m_binder = shared_from_this();
  }
  socket->GetEvent().Add(0, true);
}

void SocketEventBinder::Detach() {
  auto self = shared_from_this(); // the socket may hold the last reference
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  SocketBase* socket = m_socket.load();
  if (!socket)
    return;
  ClearFlags();
  {
    std::lock_guard<std::mutex> eventLock(socket->GetEvent().m_mutex);
    if (socket->GetEvent().m_binder.get() == this)
      socket->GetEvent().m_binder.reset();
  }
  m_socket = nullptr;
}

void SocketEventBinder::ClearFlags() {
  uint64_t old = m_interest.load();
  while (!m_interest.compare_exchange_weak(old, Pack(0, int(int32_t(uint32_t(old))))))
    ;
}

void SocketEventBinder::SetInterest(int flags, int handle, bool wake) {
  m_interest = Pack(flags, handle);
  if (wake && (flags & kWakeMask))
    m_nio.cancelBlock();
}

bool SocketEventBinder::DeleteBoundSocket() {
  auto self = shared_from_this();
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  SocketBase* socket = m_socket.load();
  if (!socket)
    return false;
  Detach();
  PTRACE_WARN(kModule, " Delete bound socket");
  delete socket;
  return true;
}

void SocketEventBinder::CheckTimeout() {
  auto self = shared_from_this();
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  SocketBase* socket = m_socket.load();
  if (!socket)
    return;
  int mask = 0;
  int error = 0;
  auto* tcp = dynamic_cast<SocketTCP*>(socket);
  if (tcp && tcp->IsConnectTimedOut()) {
    PTRACE(5, kModule, "INFO\tSocketEventNIO connect timeout,h=" << tcp->GetHandle());
    tcp->GetError().SetError(SocketError::e_last, SocketError::Timeout, ETIMEDOUT);
    mask = e_connect;
    error = SocketError::Timeout;
  }
  if (GetFlags() & e_timer)
    mask |= e_timer;
  // A close owed by a failed write is delivered by this pass at the latest,
  // also to a socket that has no event of its own coming.
  if (socket->GetEvent().m_closePending.load())
    mask |= e_close;
  if (mask)
    OnEvent(mask, error);
}

void SocketEventBinder::DeliverClose(SocketBase* socket, SocketBase::EventSink* sink) {
  // Under the binder's mutex, with none of the socket's own locks held.
  socket->GetEvent().m_closePending = false;
  uint64_t old = m_interest.load();
  while (!m_interest.compare_exchange_weak(old, old & ~(uint64_t(e_close) << 32)))
    ;
  if (dynamic_cast<SocketTCP*>(socket) && sink)
    sink->OnClose(socket);
}

void SocketEventBinder::ReadBeforeClose(SocketBase* socket, SocketBase::EventSink* sink) {
  // What the peer sent before the connection broke (its last message, a
  // release say) is still in the socket: a write that failed first must not
  // lose it. Bounded by what is waiting now, capped, so that a peer that
  // keeps sending cannot hold the pump here or put the close off.
  if (!sink || !(GetFlags() & e_read) || !dynamic_cast<SocketTCP*>(socket))
    return;
  int pending = socket->GetCore().GetPendingBytes();
  int budget = std::min(pending, kMaxBytesBeforeClose);
  for (int reads = 0; budget > 0 && reads < kMaxReadsBeforeClose; ++reads) {
    sink->OnRead(socket, m_scratch);
    if (m_socket.load() != socket || !(GetFlags() & e_read))
      return;
    const int left = socket->GetCore().GetPendingBytes();
    if (left >= pending)
      return; // nothing taken, or refilled as fast as taken
    budget -= pending - left;
    pending = left;
  }
}

void SocketEventBinder::CloseAfterPendingData(SocketBase* socket, SocketBase::EventSink* sink) {
  ReadBeforeClose(socket, sink);
  if (m_socket.load() == socket)
    DeliverClose(socket, sink);
}

void SocketEventBinder::OnEvent(int mask, int error) {
  auto self = shared_from_this();
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  SocketBase* socket = m_socket.load();
  if (!socket)
    return;
  SocketBase::EventSink* sink = socket->GetEventSink();

  if (mask & GetFlags() & e_delete) {
    delete socket; // its destructor detaches it from this binder
    return;
  }

  if (mask & GetFlags() & e_connect) {
    socket->GetEvent().Remove(e_connect);
    auto* tcp = dynamic_cast<SocketTCP*>(socket);
    if (tcp && tcp->GetState() == SocketTCP::e_connecting) {
      int osError = 0;
      if (error == 0) {
        osError = tcp->TakeSocketError();
        error = SocketError::CategoryOf(osError);
        if (osError != 0 && error == 0)
          error = SocketError::Miscellaneous;
        tcp->GetError().SetError(SocketError::e_last, SocketError::Errors(error), osError);
      } else {
        osError = tcp->GetError().GetErrorNumber(SocketError::e_last);
      }
      tcp->GetError().SetError(SocketError::e_general, SocketError::Errors(error), osError);
      if (error != 0) {
        tcp->Close(false);
        tcp->SetState(SocketTCP::e_closed);
      } else {
        tcp->SetState(SocketTCP::e_connected);
      }
      if (sink)
        sink->OnConnect(socket, error);
      return;
    }
  }

  if (((mask | GetFlags()) & e_close) || socket->GetEvent().m_closePending.load()) {
    CloseAfterPendingData(socket, sink);
    return;
  }

  if ((mask & GetFlags() & e_read) && sink)
    sink->OnRead(socket, m_scratch);

  if (m_socket.load() != socket)
    return;
  if (mask & GetFlags() & e_write) {
    bool flushed = true;
    if (auto* tcp = dynamic_cast<SocketTCP*>(socket))
      flushed = tcp->Flush();
    else
      socket->GetEvent().Remove(e_write);
    // A failed flush owes the owner OnClose, reported here, now that the
    // socket's write lock is released; no OnWrite on top.
    if (!flushed) {
      CloseAfterPendingData(socket, sink);
      return;
    }
    if (m_socket.load() != socket)
      return;
    if (sink)
      sink->OnWrite(socket, m_scratch);
  }

  if (m_socket.load() == socket && (mask & GetFlags() & e_timer) && sink)
    sink->OnTimer(socket);
}

// ---- SocketEventNIO::UnblockPipe ------------------------------------------

bool SocketEventNIO::UnblockPipe::Open(int ownerThreadId) {
  Close();
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    PTRACE_ERR(kModule, " failed to open, err=" << errno);
    return false;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
    PTRACE_ERR(kModule, " failed to open, err=" << errno);
    ::close(fd);
    return false;
  }
  m_address = addr.sin_addr.s_addr;
  m_port = addr.sin_port;
  m_ownerThreadId = ownerThreadId;
  m_outstanding = 0;
  m_handle = fd;
  return true;
}

void SocketEventNIO::UnblockPipe::cancelBlock() {
  int fd = m_handle.load();
  if (fd < 0 || PThread::CurrentThreadId() == m_ownerThreadId.load())
    return;
  int expected = 0;
  if (!m_outstanding.compare_exchange_strong(expected, 1))
    return;
  PTRACE_INFO(7, kModule, " cancelBlock");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = m_address;
  addr.sin_port = m_port;
  char byte = 0;
  if (::sendto(fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&addr),
               sizeof addr) != 1)
    m_outstanding = 0;
}

void SocketEventNIO::UnblockPipe::OnUnblocked() {
  PTRACE_INFO(7, kModule, " unblocked");
  char byte[16];
  if (::recv(m_handle.load(), byte, sizeof byte, MSG_DONTWAIT) > 0) {
    int n = m_outstanding.load();
    while (n > 0 && !m_outstanding.compare_exchange_weak(n, n - 1))
      ;
  }
}

void SocketEventNIO::UnblockPipe::Close() {
  int fd = m_handle.exchange(-1);
  if (fd >= 0 && ::close(fd) != 0)
    PTRACE_WARN(kModule, " failed to closesocket, err=" << errno);
  m_ownerThreadId = 0;
}

// ---- SocketEventNIO -------------------------------------------------------

SocketEventNIO::SocketEventNIO() : m_scratch(1) {}

SocketEventNIO::~SocketEventNIO() {
  ReleaseAll();
  // Closed only now, when no binder can wake it any more: a descriptor
  // closed earlier could be reused by another socket while a late wake-up
  // is still being sent to it.
  m_pipe.Close();
}

void SocketEventNIO::AddPending(const std::vector<BinderPtr>& binders) {
  std::lock_guard<std::mutex> lock(m_pendingMutex);
  m_pending.insert(m_pending.end(), binders.begin(), binders.end());
  m_count += int(binders.size());
}

void SocketEventNIO::Trigger(const BinderPtr& binder) {
  {
    std::lock_guard<std::mutex> lock(m_triggerMutex);
    m_triggers.push_back(binder);
  }
  m_pipe.cancelBlock();
}

int SocketEventNIO::Wait(uint32_t milliseconds) {
  m_pollSet.clear();
  m_polled.clear();
  m_pollSet.push_back(pollfd{m_pipe.GetHandle(), POLLIN, 0});
  for (auto& binder : m_bound) {
    int flags = binder->GetFlags();
    int handle = binder->GetHandle();
    if (handle < 0)
      continue;
    short events = 0;
    if (flags & e_delete)
      continue;
    if (flags & e_connect) {
      events = POLLOUT;
    } else {
      if (flags & e_read)
        events |= POLLIN;
      if (flags & e_write)
        events |= POLLOUT;
    }
    if (!events)
      continue;
    m_pollSet.push_back(pollfd{handle, events, 0});
    m_polled.push_back(binder.get());
  }
  int timeout = int(milliseconds);
  if (rt::IsTestClock())
    timeout = std::min(timeout, kTestClockPollMs);
  m_lastWait = ::poll(m_pollSet.data(), nfds_t(m_pollSet.size()), timeout);
  return m_lastWait;
}

void SocketEventNIO::Dispatch() {
  if (m_lastWait <= 0)
    return;
  for (size_t i = 0; i < m_polled.size(); ++i) {
    const pollfd& p = m_pollSet[i + 1];
    if (!p.revents || (p.revents & POLLNVAL))
      continue;
    bool readable = (p.events & POLLIN) && (p.revents & (POLLIN | POLLHUP | POLLERR));
    bool writable = (p.events & POLLOUT) && (p.revents & (POLLOUT | POLLHUP | POLLERR));
    bool exception = p.revents & (POLLERR | POLLPRI);
    int mask = readable && writable ? 0x0B : writable ? 0x0A : readable ? 0x01 : 0;
    if (exception)
      mask |= 0x08;
    if (mask)
      m_polled[i]->OnEvent(mask, 0);
  }
  if (m_pollSet[0].revents & POLLIN)
    m_pipe.OnUnblocked();
}

void SocketEventNIO::MergePending() {
  {
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    if (!m_pending.empty()) {
      m_bound.insert(m_bound.end(), m_pending.begin(), m_pending.end());
      m_boundCount += int(m_pending.size());
      m_pending.clear();
    }
  }
  for (;;) {
    BinderPtr binder;
    {
      std::lock_guard<std::mutex> lock(m_triggerMutex);
      if (m_triggers.empty())
        break;
      binder = std::move(m_triggers.front());
      m_triggers.pop_front();
    }
    binder->OnEvent(e_timer, 0);
  }
}

bool SocketEventNIO::CheckTimeouts() {
  // Only triggers queued before the pass are answered by it: one queued
  // while it runs may come after its socket's call and must still be served.
  size_t answered;
  {
    std::lock_guard<std::mutex> lock(m_triggerMutex);
    answered = m_triggers.size();
  }
  bool any = !m_bound.empty();
  for (auto it = m_bound.begin(); it != m_bound.end();) {
    SocketEventBinder& binder = **it;
    if (!binder.HasSocket()) {
      it = m_bound.erase(it);
      --m_boundCount;
      --m_count;
      continue;
    }
    if (binder.GetFlags() & e_delete)
      binder.OnEvent(e_delete, 0);
    else
      binder.CheckTimeout();
    ++it;
  }
  std::lock_guard<std::mutex> lock(m_triggerMutex);
  for (; answered > 0 && !m_triggers.empty(); --answered)
    m_triggers.pop_front();
  return any;
}

void SocketEventNIO::ReleaseAll() {
  MergePending();
  int count = 0;
  for (auto& binder : m_bound)
    if (binder->DeleteBoundSocket())
      ++count;
  m_bound.clear();
  {
    std::lock_guard<std::mutex> lock(m_triggerMutex);
    m_triggers.clear();
  }
  if (count > 0)
    PTRACE_WARN(kModule, " " << count << " mediator(s) still bound");
  m_count -= m_boundCount.exchange(0);
}
