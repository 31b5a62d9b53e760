// SocketEventBinder: the link of one socket to one pump. A socket may leave
// (Detach) from any thread at any time; the pump's lists are touched only by
// the pump, which drops dead binders on its timer pass. Every sink call of
// the socket is made under the binder's (recursive) mutex.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "network/byte_array.h"
#include "network/socket_base.h"

class SocketBase;
class SocketEventNIO;

class SocketEventBinder : public std::enable_shared_from_this<SocketEventBinder> {
public:
  // Before a close owed by a failed write the socket's waiting data is read
  // (OnRead) first: at most this much of it, in at most this many calls.
  static constexpr int kMaxBytesBeforeClose = 256 * 1024;
  static constexpr int kMaxReadsBeforeClose = 256;

  SocketEventBinder(SocketEventNIO& nio, PBYTEArray& scratch);
  ~SocketEventBinder();
  SocketEventBinder(const SocketEventBinder&) = delete;
  SocketEventBinder& operator=(const SocketEventBinder&) = delete;

  // Takes the socket, points its Event here and takes over its stored flags
  // and handle with wake.
  void Attach(SocketBase* socket);
  // Forgets the socket (flags 0, handle kept); waits for a running sink call.
  void Detach();
  // Effective flags and the handle they apply to, stored together.
  void SetInterest(int flags, int handle, bool wake);
  // Delivers one event (mask of SocketEventFlags) to the socket's sink.
  void OnEvent(int mask, int error);
  // The timer pass for this socket: connect deadline and e_timer.
  void CheckTimeout();
  // End of the pump: a socket still attached is deleted, with a warning.
  // Returns whether there was one.
  bool DeleteBoundSocket();

  int GetFlags() const { return int(m_interest.load() >> 32); }
  int GetHandle() const { return int(int32_t(uint32_t(m_interest.load()))); }
  bool HasSocket() const { return m_socket.load() != nullptr; }
  SocketEventNIO& GetNIO() const { return m_nio; }
  const char* GetClass() const { return "SocketEventBinder"; }

private:
  static uint64_t Pack(int flags, int handle) {
    return (uint64_t(uint32_t(flags)) << 32) | uint32_t(handle);
  }
  void ClearFlags();
  // Clears the owed close and calls OnClose (TCP sockets only).
  void DeliverClose(SocketBase* socket, SocketBase::EventSink* sink);
  // OnRead while the peer's data waits, within the bounds above.
  void ReadBeforeClose(SocketBase* socket, SocketBase::EventSink* sink);
  // The owed close, after what the peer sent before it.
  void CloseAfterPendingData(SocketBase* socket, SocketBase::EventSink* sink);

  SocketEventNIO& m_nio;
  PBYTEArray& m_scratch;
  std::atomic<SocketBase*> m_socket{nullptr};
  std::atomic<uint64_t> m_interest{Pack(0, -1)};
  std::recursive_mutex m_mutex;
};
