// SocketError, SocketCore, SocketBase with its Event, and SocketUDP.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>

#include "network/socket_base.h"
#include "network/socket_event_binder.h"
#include "network/socket_event_nio.h"
#include "network/socket_event_pump_manager.h"
#include "network/socket_udp.h"
#include "runtime/trace.h"

namespace {
constexpr const char* kModule = "socket";
} // namespace

// ---- SocketError ----------------------------------------------------------

SocketError::Errors SocketError::CategoryOf(int osError) {
  // Maps errno values to the library's categories; any value not listed here becomes
  // Miscellaneous.
  switch (osError) {
  case 0:
    return NoError;
  case ENOENT:
  case ENOTDIR:
  case ENAMETOOLONG:
    return NotFound;
  case EEXIST:
    return FileExists;
  case ENOSPC:
    return DiskFull;
  case EACCES:
  case EPERM:
    return AccessDenied;
  case EBUSY:
  case EADDRINUSE:
    return DeviceInUse;
  case EINVAL:
  case EFAULT:
  case EAFNOSUPPORT:
    return BadParameter;
  case ENOMEM:
  case ENOBUFS:
    return NoMemory;
  case EBADF:
  case ENOTSOCK:
    return NotOpen;
  case ETIMEDOUT:
  case EAGAIN:
    return Timeout;
  case EINTR:
    return Interrupted;
  case EMSGSIZE:
    return BufferTooSmall;
  default:
    return Miscellaneous;
  }
}

// A negative result records the category and number of osError, and any non-negative result clears
// them to NoError and 0. The e_last slot always gets the latest outcome, and the named group gets
// it too. Returns whether result was non-negative.
bool SocketError::ConvertOSError(long result, Group group, int osError) {
  Errors code = NoError;
  int number = 0;
  if (result < 0) {
    code = CategoryOf(osError);
    number = osError;
    // A failure that came with errno 0 must still not read as success.
    if (code == NoError)
      code = Miscellaneous;
  }
  m_code[e_last] = code;
  m_number[e_last] = number;
  if (group != e_last) {
    m_code[group] = code;
    m_number[group] = number;
  }
  return result >= 0;
}

// Records a category without a failing system call, such as a peer close with number 0.
void SocketError::SetError(Group group, Errors category, int osError) {
  m_code[e_last] = category;
  m_number[e_last] = osError;
  m_code[group] = category;
  m_number[group] = osError;
}

SocketError::Errors SocketError::GetErrorCode(Group group) const {
  // A group number out of range reads the e_last slot instead.
  return Errors(m_code[group < e_groupCount ? group : e_last].load());
}

int SocketError::GetErrorNumber(Group group) const {
  return m_number[group < e_groupCount ? group : e_last].load();
}

std::string SocketError::GetErrorText(Group group) const {
  // Indexed by the Errors value, so this order must match the enum's order.
  static const char* const kTexts[NumErrors] = {
      "No error",          "File not found",      "File already exists", "Disk full",
      "Access denied",     "Device in use",       "Invalid parameter",   "Out of memory",
      "Channel not open",  "Timed out",           "Interrupted",         "Data truncated",
      "General error",     "Protocol failure",
  };
  Errors code = GetErrorCode(group);
  int number = GetErrorNumber(group);
  std::string text = (code >= 0 && code < NumErrors) ? kTexts[code] : "Unknown error";
  // A nonzero OS number adds the system's strerror text in parentheses after the category text.
  if (number != 0)
    text += std::string(" (") + std::strerror(number) + ")";
  return text;
}

// ---- SocketCore -----------------------------------------------------------

// Counted in before the handle is read: a releaser that takes the handle
// after this point sees the count and its closer waits; one that took it
// before leaves -1 here.
SocketCore::InUse::InUse(const SocketCore& core) : m_users(*core.m_users) {
  m_users.fetch_add(1);
  m_handle = core.m_handle.load();
}

// Counting out when the guard leaves scope is what lets a waiting closer go on.
SocketCore::InUse::~InUse() { m_users.fetch_sub(1); }

// Yields in a loop until every InUse guard on this count has ended; there is no timeout.
void SocketCore::WaitForUsers(const std::atomic<int>& users) {
  while (users.load() > 0)
    std::this_thread::yield();
}

bool SocketCore::Create(int type) {
  // Type 1 makes a stream socket and any other value a datagram socket; close-on-exec is set at
  // creation.
  int fd = ::socket(AF_INET, (type == 1 ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
  if (!m_error.ConvertOSError(fd, SocketError::e_general, errno))
    return false;
  int flags = fcntl(fd, F_GETFL, 0);
  // Every transfer below relies on a non-blocking handle; if this step fails, the new descriptor
  // goes to the deferred closer and m_handle is left as it was.
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    m_error.ConvertOSError(-1, SocketError::e_general, errno);
    SocketEventPumpManager::CloseDeferred(fd);
    return false;
  }
  // The handle is stored only after setup has succeeded.
  m_handle = fd;
  return true;
}

bool SocketCore::Bind(const sockaddr_in& local, bool reuseAddr) {
  int on = reuseAddr ? 1 : 0;
  // SO_REUSEADDR is set either way, cleared when reuseAddr is false; if setting it fails, no bind
  // is tried.
  if (!SetOption(SOL_SOCKET, SO_REUSEADDR, &on, sizeof on))
    return false;
  InUse use(*this);
  int r = ::bind(use.Handle(), reinterpret_cast<const sockaddr*>(&local), sizeof local);
  return m_error.ConvertOSError(r, SocketError::e_general, errno);
}

bool SocketCore::Listen(int backlog) {
  InUse use(*this);
  return m_error.ConvertOSError(::listen(use.Handle(), backlog), SocketError::e_general, errno);
}

bool SocketCore::Connect(const sockaddr_in& remote) {
  InUse use(*this);
  int r = ::connect(use.Handle(), reinterpret_cast<const sockaddr*>(&remote), sizeof remote);
  // A non-blocking connect normally fails with EINPROGRESS; that, EAGAIN and EINTR mean the
  // attempt is under way, and any other errno is reported as failure.
  if (r < 0 && errno != EINPROGRESS && errno != EAGAIN && errno != EINTR)
    return m_error.ConvertOSError(r, SocketError::e_general, errno);
  // A zero-time look at the handle; completion itself is the pump's business.
  pollfd p{use.Handle(), POLLOUT, 0};
  // Succeeds whenever poll itself succeeds, whether or not the socket is writable yet, and that
  // result clears the error slots.
  return m_error.ConvertOSError(::poll(&p, 1, 0), SocketError::e_general, errno);
}

// The listener's handle is used under its own guard; the accepted descriptor is non-blocking and
// close-on-exec from the start.
bool SocketCore::Accept(const SocketCore& listener) {
  sockaddr_in peer{};
  socklen_t size = sizeof peer;
  InUse use(listener);
  int fd = ::accept4(use.Handle(), reinterpret_cast<sockaddr*>(&peer), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (!m_error.ConvertOSError(fd, SocketError::e_general, errno))
    return false;
  m_handle = fd;
  return true;
}

namespace {
// ENOBUFS counts as soft for sends only; ENOTCONN is soft for both directions.
bool SendSoftError(int e) {
  return e == EINTR || e == EAGAIN || e == EWOULDBLOCK || e == EINPROGRESS || e == ENOBUFS ||
         e == ENOTCONN;
}
bool RecvSoftError(int e) {
  return e == EINTR || e == EAGAIN || e == EWOULDBLOCK || e == EINPROGRESS || e == ENOTCONN;
}

// A send or receive that failed with `e`: nothing moved. A soft error (try
// again later) still counts as success; any other is kept as the error.
bool TransferFailed(SocketError& error, SocketError::Group group, int e, bool soft, size_t& length) {
  // Nothing counts as transferred after any failure, soft or hard.
  length = 0;
  if (soft) {
    // A soft error clears the group's error, so the caller sees success with length 0.
    error.ConvertOSError(0, group, 0);
    return true;
  }
  return error.ConvertOSError(-1, group, e);
}

// The outcome of one send or sendto call, read straight after it (errno).
bool SendDone(SocketError& error, ssize_t n, size_t& length) {
  if (n < 0) {
    // errno is copied at once, before any other call can overwrite it.
    const int e = errno;
    return TransferFailed(error, SocketError::e_write, e, SendSoftError(e), length);
  }
  // A partial send shortens length to the bytes the kernel took; the caller must deal with the
  // rest.
  length = size_t(n);
  return error.ConvertOSError(0, SocketError::e_write, 0);
}
} // namespace

bool SocketCore::Send(const void* data, size_t& length) {
  InUse use(*this);
  // MSG_NOSIGNAL stops a write to a closed peer from raising SIGPIPE; it fails with EPIPE instead,
  // which is a hard error.
  return SendDone(m_error, ::send(use.Handle(), data, length, MSG_NOSIGNAL), length);
}

// length is not read on entry; it comes back as the total bytes sent across all pieces.
bool SocketCore::SendGather(const iovec* pieces, int count, size_t& length) {
  msghdr message{};
  message.msg_iov = const_cast<iovec*>(pieces);
  message.msg_iovlen = size_t(count);
  InUse use(*this);
  return SendDone(m_error, ::sendmsg(use.Handle(), &message, MSG_NOSIGNAL), length);
}

bool SocketCore::SendTo(const void* data, size_t& length, const sockaddr_in& to) {
  InUse use(*this);
  return SendDone(m_error,
                  ::sendto(use.Handle(), data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to),
                  length);
}

bool SocketCore::Recv(void* buffer, size_t& length) {
  // A zero-length request returns at once, since recv would return 0 and that would read as a peer
  // close.
  if (length == 0)
    return true;
  InUse use(*this);
  ssize_t n = ::recv(use.Handle(), buffer, length, 0);
  if (n < 0) {
    const int e = errno;
    return TransferFailed(m_error, SocketError::e_read, e, RecvSoftError(e), length);
  }
  length = size_t(n);
  // Reported as NotOpen with no OS number, and as failure, so the owner treats the socket as
  // closed.
  if (n == 0) {
    // The peer closed.
    m_error.SetError(SocketError::e_read, SocketError::NotOpen, 0);
    return false;
  }
  return m_error.ConvertOSError(0, SocketError::e_read, 0);
}

// MSG_TRUNC makes recvfrom return a datagram's full size even when it is longer than room. For
// example, a 1500-byte datagram into a 1000-byte buffer returns 1500: length becomes 1000,
// truncated is set, BufferTooSmall is recorded and the call still succeeds.
bool SocketCore::RecvFrom(void* buffer, size_t& length, sockaddr_in& from, bool* truncated,
                          bool stream) {
  socklen_t size = sizeof from;
  std::memset(&from, 0, sizeof from);
  size_t room = length;
  InUse use(*this);
  ssize_t n = ::recvfrom(use.Handle(), buffer, room, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &size);
  if (truncated)
    *truncated = false;
  if (n < 0) {
    const int e = errno;
    return TransferFailed(m_error, SocketError::e_read, e, RecvSoftError(e), length);
  }
  // Zero bytes ends the stream only on a stream socket with room; on a datagram socket it is an
  // empty datagram.
  if (n == 0 && stream && room > 0) {
    length = 0;
    m_error.SetError(SocketError::e_read, SocketError::NotOpen, 0);
    return false;
  }
  if (size_t(n) > room) {
    length = room;
    if (truncated)
      *truncated = true;
    m_error.SetError(SocketError::e_read, SocketError::BufferTooSmall, EMSGSIZE);
    return true;
  }
  length = size_t(n);
  return m_error.ConvertOSError(0, SocketError::e_read, 0);
}

// Receives up to count datagrams, at most 64, datagram i landing at buffer + i*slot. Returns how
// many arrived, 0 on a soft error, and -1 on a hard error. lengths, from and truncated need room
// for count entries.
int SocketCore::RecvFromMany(unsigned char* buffer, size_t slot, int count, size_t* lengths, sockaddr_in* from,
                             bool* truncated) {
  constexpr int kMaxBatch = 64;
  count = std::min(count, kMaxBatch);
  mmsghdr messages[kMaxBatch];
  iovec pieces[kMaxBatch];
  // Only the count entries in use are cleared, since recvmmsg is given no more than that.
  std::memset(messages, 0, sizeof(mmsghdr) * size_t(count));
  for (int i = 0; i < count; ++i) {
    pieces[i].iov_base = buffer + size_t(i) * slot;
    pieces[i].iov_len = slot;
    std::memset(&from[i], 0, sizeof from[i]);
    messages[i].msg_hdr.msg_iov = &pieces[i];
    messages[i].msg_hdr.msg_iovlen = 1;
    messages[i].msg_hdr.msg_name = &from[i];
    messages[i].msg_hdr.msg_namelen = sizeof from[i];
  }
  // Non-blocking, so the call returns what is waiting: fewer than asked
  // means the queue is empty, without a further call to learn it.
  InUse use(*this);
  const int n = ::recvmmsg(use.Handle(), messages, unsigned(count), MSG_DONTWAIT, nullptr);
  if (n < 0) {
    const int e = errno;
    size_t none = 0;
    return TransferFailed(m_error, SocketError::e_read, e, RecvSoftError(e), none) ? 0 : -1;
  }
  for (int i = 0; i < n; ++i) {
    truncated[i] = (messages[i].msg_hdr.msg_flags & MSG_TRUNC) != 0;
    // A truncated datagram reports the full slot length; the caller decides what to do with it.
    lengths[i] = truncated[i] ? slot : messages[i].msg_len;
  }
  // The read error is cleared even when some datagram was truncated.
  m_error.ConvertOSError(0, SocketError::e_read, 0);
  return n;
}

bool SocketCore::SetOption(int level, int name, const void* value, unsigned size) {
  InUse use(*this);
  return m_error.ConvertOSError(::setsockopt(use.Handle(), level, name, value, socklen_t(size)),
                                SocketError::e_general, errno);
}

bool SocketCore::GetAddress(sockaddr_in& address, bool peer) const {
  InUse use(*this);
  socklen_t size = sizeof address;
  auto* name = reinterpret_cast<sockaddr*>(&address);
  // An invalid handle gives false without a system call; the error slots are not touched either
  // way.
  return use.Handle() >= 0 &&
         (peer ? ::getpeername(use.Handle(), name, &size) : ::getsockname(use.Handle(), name, &size)) == 0;
}

int SocketCore::GetPendingBytes() const {
  InUse use(*this);
  int available = 0;
  // Bytes ready to read per FIONREAD, or 0 when the handle is invalid or the ioctl fails.
  return use.Handle() >= 0 && ::ioctl(use.Handle(), FIONREAD, &available) == 0 ? available : 0;
}

// Reading SO_ERROR also clears the socket's pending error; if getsockopt itself fails, its own
// errno is returned.
int SocketCore::TakeSocketError() const {
  InUse use(*this);
  int osError = 0;
  socklen_t size = sizeof osError;
  if (::getsockopt(use.Handle(), SOL_SOCKET, SO_ERROR, &osError, &size) != 0)
    osError = errno;
  return osError;
}

// Takes the handle and leaves -1 in one atomic step, so only one caller ever gets a given
// descriptor.
int SocketCore::Release() { return m_handle.exchange(-1); }

bool SocketCore::CloseNow() {
  int h = Release();
  // A handle already released counts as closed.
  if (h < 0)
    return true;
  ::shutdown(h, SHUT_RDWR);
  // close waits until every InUse guard has ended, so no guard is left using a descriptor number
  // that could be reused.
  WaitForUsers(*m_users);
  // Linux frees the descriptor whatever close reports: never close it twice.
  return m_error.ConvertOSError(::close(h), SocketError::e_general, errno);
}

// ---- SocketBase::Event ----------------------------------------------------

SocketBase::Event::~Event() {
  // Detaching here keeps the binder from holding on to this event after it is gone.
  if (IsBound())
    Unbind();
}

std::shared_ptr<SocketEventBinder> SocketBase::Event::CurrentBinder() const {
  // A copy of the shared pointer is taken under the lock, so the binder stays alive while the
  // caller uses it.
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_binder;
}

bool SocketBase::Event::IsBound() const { return CurrentBinder() != nullptr; }

// Works out the interest actually passed on: e_delete overrides everything else, and a pending
// close adds e_close. The binder, if any, gets the result with the current handle; without one the
// value is only returned.
int SocketBase::Event::Handoff(int effective, bool wake) {
  // Called with m_mutex held.
  if (effective & e_delete)
    effective = e_delete;
  else if (m_closePending.load())
    effective |= e_close;
  if (m_binder)
    m_binder->SetInterest(effective, m_socket.GetHandle(), wake);
  return effective;
}

int SocketBase::Event::Add(int flags, bool wake) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // e_close is never stored in m_flags, since closes are tracked by m_closePending; a stored
  // e_delete replaces all other flags.
  int stored = (m_flags.load() | flags) & ~e_close;
  if (stored & e_delete)
    stored = e_delete;
  m_flags = stored;
  return Handoff(stored, wake);
}

int SocketBase::Event::Apply(int flags, bool wake) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Unlike Add, the extra flags reach the binder for this call only; an e_close among them is kept
  // in m_closePending and added by every later handoff.
  int effective = m_flags.load() | flags;
  if (flags & e_close)
    m_closePending = true;
  return Handoff(effective, wake);
}

int SocketBase::Event::Remove(int flags) {
  std::lock_guard<std::mutex> lock(m_mutex);
  int stored = m_flags.load();
  // Once e_delete is stored, Remove cannot clear it.
  stored = (stored & e_delete) ? e_delete : (stored & ~flags);
  m_flags = stored;
  return Handoff(stored, false);
}

int SocketBase::Event::Mask(int flags) {
  std::lock_guard<std::mutex> lock(m_mutex);
  int stored = m_flags.load();
  // Like Remove, but m_flags is left alone, so the masked flags come back on the next Add, Apply
  // or Remove.
  int effective = (stored & e_delete) ? e_delete : (stored & ~flags);
  return Handoff(effective, false);
}

void SocketBase::Event::Bind(const SocketEventPumpGroup& group) {
  // Any current binder is detached first; the manager then attaches this socket to a pump of the
  // given group.
  Unbind();
  SocketEventPumpManager::Bind({&m_socket}, group);
}

void SocketBase::Event::Unbind() {
  if (auto binder = CurrentBinder())
    binder->Detach();
}

void SocketBase::Event::Trigger() {
  auto binder = CurrentBinder();
  // Only a binder whose flags include e_timer is triggered; otherwise this does nothing.
  if (binder && (binder->GetFlags() & e_timer))
    binder->GetNIO().Trigger(binder);
}

// ---- SocketBase -----------------------------------------------------------

SocketBase::SocketBase(int type, EventSink* sink)
    : m_type(type), m_core(m_error), m_event(*this), m_sink(sink) {}

SocketBase::~SocketBase() {
  // Unbinding first takes the socket out of the pump before its handle is released.
  m_event.Unbind();
  ReleaseHandle(false);
}

// immediate closes on this thread and waits for users; otherwise the handle and its user count go
// to the manager's deferred closer. Either way m_core is left without a handle.
void SocketBase::ReleaseHandle(bool immediate) {
  if (!m_core.IsValid())
    return;
  if (immediate) {
    m_core.CloseNow();
    return;
  }
  SocketEventPumpManager::CloseDeferred(m_core.Release(), m_core.GetUsers());
}

void SocketBase::OnHandleOpened() {
  // A close owed to the previous connection does not concern this one.
  ForgetPendingClose();
  // Adding no flags still hands the new handle to the binder, with a wake so the pump sees it.
  m_event.Add(0, true);
  if (EventSink* sink = m_sink.load())
    sink->OnOpen(this);
}

// Binds a fresh socket to local, and a stream socket also listens; on failure the handle is
// released and the error stays in m_error.
bool SocketBase::Open(const IPPort& local, int backlog, bool reuseAddr) {
  if (IsOpen())
    Close(false);
  if (!m_core.Create(m_type))
    return false;
  sockaddr_in addr;
  local.ToSockAddr(addr);
  if (!m_core.Bind(addr, reuseAddr) || (m_type == e_stream && !m_core.Listen(backlog))) {
    ReleaseHandle(false);
    return false;
  }
  OnHandleOpened();
  return true;
}

bool SocketBase::Read(void* buffer, size_t& length) {
  if (m_type == e_datagram) {
    // A datagram socket has no end of stream: an empty datagram or an ICMP
    // "unreachable" is 0 bytes, exactly as ReadFrom takes them.
    IPPort from;
    return SocketBase::ReadFrom(buffer, length, from);
  }
  if (!m_core.IsValid()) {
    length = 0;
    m_error.SetError(SocketError::e_read, SocketError::NotOpen, EBADF);
    return false;
  }
  return m_core.Recv(buffer, length);
}

bool SocketBase::ReadFrom(void* buffer, size_t& length, IPPort& from) {
  if (!m_core.IsValid()) {
    length = 0;
    m_error.SetError(SocketError::e_read, SocketError::NotOpen, EBADF);
    return false;
  }
  sockaddr_in addr;
  bool truncated = false;
  size_t room = length;
  // Only a stream socket treats zero bytes as a close.
  bool ok = m_core.RecvFrom(buffer, length, addr, &truncated, m_type == e_stream);
  // from keeps its old value when no IPv4 sender address was filled in.
  if (ok && addr.sin_family == AF_INET)
    from.FromSockAddr(addr);
  if (truncated) {
    PTRACE_LINE(4, kModule, "WARN",
                " datagram longer than " << room << " bytes from " << from.AsString() << " dropped");
    // A truncated datagram is dropped and reported as success with 0 bytes, so the caller keeps
    // reading.
    length = 0;
    return true;
  }
  if (!ok && m_type == e_datagram && m_error.GetErrorNumber(SocketError::e_read) == ECONNREFUSED) {
    // An ICMP "port unreachable" for an earlier datagram: nothing to read,
    // and no reason for the owner to give the socket up.
    length = 0;
    return true;
  }
  return ok;
}

// read is set to the number of datagrams taken; each truncated one gets length 0 and
// BufferTooSmall is recorded. A soft error or empty queue returns true with read 0.
bool SocketBase::ReadFromMany(uint8_t* buffer, size_t slot, int count, size_t* lengths, IPPort* from, int& read) {
  read = 0;
  if (!m_core.IsValid()) {
    m_error.SetError(SocketError::e_read, SocketError::NotOpen, EBADF);
    return false;
  }
  constexpr int kMaxBatch = 64;
  count = std::min(count, kMaxBatch);
  sockaddr_in addrs[kMaxBatch];
  bool truncated[kMaxBatch];
  const int n = m_core.RecvFromMany(buffer, slot, count, lengths, addrs, truncated);
  if (n < 0) {
    if (m_type == e_datagram && m_error.GetErrorNumber(SocketError::e_read) == ECONNREFUSED)
      return true; // an ICMP "port unreachable", as ReadFrom takes it
    return false;
  }
  for (int i = 0; i < n; ++i) {
    if (addrs[i].sin_family == AF_INET)
      from[i].FromSockAddr(addrs[i]);
    if (truncated[i]) {
      PTRACE_LINE(4, kModule, "WARN",
                  " datagram longer than " << slot << " bytes from " << from[i].AsString() << " dropped");
      m_error.SetError(SocketError::e_read, SocketError::BufferTooSmall, EMSGSIZE);
      lengths[i] = 0;
    }
  }
  read = n;
  return true;
}

bool SocketBase::Write(const void* data, size_t& length) {
  if (!m_core.IsValid()) {
    length = 0;
    m_error.SetError(SocketError::e_write, SocketError::NotOpen, EBADF);
    return false;
  }
  return m_core.Send(data, length);
}

bool SocketBase::WriteTo(const void* data, size_t& length, const IPPort& to) {
  if (!m_core.IsValid()) {
    length = 0;
    m_error.SetError(SocketError::e_write, SocketError::NotOpen, EBADF);
    return false;
  }
  sockaddr_in addr;
  to.ToSockAddr(addr);
  return m_core.SendTo(data, length, addr);
}

void SocketBase::Close(bool immediate) {
  // Only these three are masked; other stored flags still reach the binder.
  constexpr int kWatched = e_read | e_write | e_connect;
  // Masking before the release takes the handle out of the pump's reads and writes first.
  m_event.Mask(kWatched);
  ReleaseHandle(immediate);
  // Tell the binder the handle is gone, so the pump stops looking at it.
  m_event.Mask(kWatched);
}

IPPort SocketBase::GetLocalAddress() const {
  IPPort result;
  sockaddr_in addr{};
  // A socket with no address yields a default IPPort.
  if (m_core.GetAddress(addr, false))
    result.FromSockAddr(addr);
  return result;
}

IPPort SocketBase::GetPeerAddress() const {
  IPPort result;
  sockaddr_in addr{};
  if (m_core.GetAddress(addr, true))
    result.FromSockAddr(addr);
  return result;
}

bool SocketBase::HasPendingData() const {
  return m_core.GetPendingBytes() > 0;
}

bool SocketBase::SetOptionChecked(int level, int name, int value, const char* text) {
  // Logs the e_last error text, which the failed SetOption has just set.
  if (m_core.SetOption(level, name, &value, sizeof value))
    return true;
  PTRACE_ERR(kModule, " setOption(" << text << ") failed: " << m_error.GetErrorText(SocketError::e_last));
  return false;
}

bool SocketBase::SetNoDelay(bool on) {
  return SetOptionChecked(IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0,
                          on ? "TCP_NODELAY=TRUE" : "TCP_NODELAY=FALSE");
}

bool SocketBase::SetLinger(bool on, uint16_t seconds) {
  // seconds matters only when on is true.
  linger value{on ? 1 : 0, seconds};
  if (m_core.SetOption(SOL_SOCKET, SO_LINGER, &value, sizeof value))
    return true;
  PTRACE_ERR(kModule, " setOption(SO_LINGER) failed: " << m_error.GetErrorText(SocketError::e_last));
  return false;
}

bool SocketBase::SetKeepAlive(bool on) {
  return SetOptionChecked(SOL_SOCKET, SO_KEEPALIVE, on ? 1 : 0, "SO_KEEPALIVE");
}

// ---- SocketUDP ------------------------------------------------------------

SocketUDP::SocketUDP(EventSink* sink) : SocketBase(e_datagram, sink) {}

SocketUDP::~SocketUDP() {
  // Leave the pump first: its thread may be inside a sink call of this socket.
  m_event.Unbind();
  // Leaves no handle, so the base destructor's ReleaseHandle then finds nothing to do.
  Close(false);
}

void SocketUDP::SetSendAddress(const IPPort& address) {
  std::lock_guard<std::mutex> lock(m_sendMutex);
  m_sendAddress = address;
}

IPPort SocketUDP::GetSendAddress() const {
  std::lock_guard<std::mutex> lock(m_sendMutex);
  return m_sendAddress;
}

bool SocketUDP::Write(const void* data, size_t& length) {
  IPPort to = GetSendAddress();
  // A nonzero port sends each write to that address; port 0 falls back to send on the connected
  // socket.
  if (to.GetPort() != 0)
    return WriteTo(data, length, to);
  return SocketBase::Write(data, length);
}
