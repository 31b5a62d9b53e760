// SocketCore: the raw non-blocking handle of one socket and its system
// calls, each reporting into the owner's SocketError. Would-block and its
// kin are success with 0 bytes. Used by SocketBase; not locked itself.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

#include "network/socket_error.h"

struct iovec;
struct sockaddr_in;

class SocketCore {
public:
  explicit SocketCore(SocketError& error) : m_error(error) {}

  int GetHandle() const { return m_handle; }
  bool IsValid() const { return m_handle >= 0; }

  // One system call on the handle, counted in while it runs, so that a
  // handle another thread releases meanwhile is closed only after the call
  // has returned: its number cannot be given to a new socket under the call.
  class InUse {
  public:
    explicit InUse(const SocketCore& core);
    ~InUse();
    InUse(const InUse&) = delete;
    InUse& operator=(const InUse&) = delete;
    // -1 once the socket has been released.
    int Handle() const { return m_handle; }

  private:
    std::atomic<int>& m_users;
    int m_handle;
  };
  // How many calls are on the handle now; a deferred close waits for 0.
  std::shared_ptr<const std::atomic<int>> GetUsers() const { return m_users; }
  // Returns once no call is on a handle about to be closed; the calls are
  // non-blocking, so this is short.
  static void WaitForUsers(const std::atomic<int>& users);

  // IPv4 socket of type 1 (stream) or 2 (datagram), non-blocking.
  bool Create(int type);
  bool Bind(const sockaddr_in& local, bool reuseAddr);
  bool Listen(int backlog);
  // Starts a non-blocking connect; true when it is under way (or done).
  bool Connect(const sockaddr_in& remote);
  // Accepts from `listener` into this core (non-blocking).
  bool Accept(const SocketCore& listener);
  bool Send(const void* data, size_t& length);
  bool SendTo(const void* data, size_t& length, const sockaddr_in& to);
  // One send of `count` pieces in order (a gather write); `length` out:
  // bytes the kernel took from their start.
  bool SendGather(const iovec* pieces, int count, size_t& length);
  // 0 bytes from a stream means the peer closed: false.
  bool Recv(void* buffer, size_t& length);
  // `truncated` tells that the datagram was longer than the buffer (an
  // empty datagram is just 0 bytes).
  bool RecvFrom(void* buffer, size_t& length, sockaddr_in& from, bool* truncated, bool stream);
  // Up to `count` datagrams in one call, datagram i into `slot` bytes at
  // buffer + i * slot, its length and sender in lengths[i] and from[i] and
  // truncated[i] when it was longer than the slot. Returns how many came
  // (0 when none was waiting), -1 on a hard error.
  int RecvFromMany(unsigned char* buffer, size_t slot, int count, size_t* lengths, sockaddr_in* from,
                   bool* truncated);
  bool SetOption(int level, int name, const void* value, unsigned size);
  // getsockname (peer false) or getpeername.
  bool GetAddress(sockaddr_in& address, bool peer) const;
  // Bytes waiting to be read (0 on any failure).
  int GetPendingBytes() const;
  // The pending error of the socket (SO_ERROR), or the errno of asking.
  int TakeSocketError() const;
  // Forgets the handle and returns it (for a deferred close).
  int Release();
  // Shuts down both directions and closes now, once no call is on the
  // handle; the handle is invalid afterwards.
  bool CloseNow();

private:
  SocketError& m_error;
  // Read by the pump while the owner may close: atomic.
  std::atomic<int> m_handle{-1};
  // Shared with the closer, which may outlive this core.
  std::shared_ptr<std::atomic<int>> m_users = std::make_shared<std::atomic<int>>(0);
};
