// SocketTCP: a non-blocking stream socket. Writes never block: what the
// kernel does not take is queued (first in, first out) under the write lock
// and flushed by the pump. Write and Close may come from any thread; Flush
// belongs to the pump. The socket never calls its sink while it holds its
// own locks: a failed send (in Write or Flush) is recorded and OnClose is
// delivered by the pump once the write lock is released, so an owner may
// take its own locks in OnClose while other threads holding those locks
// write or close. The queue is bounded in bytes; past the bound the
// connection counts as lost (a transport error, reported once).
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>

#include "network/passive_timer.h"
#include "network/socket_base.h"

class SocketTCP : public SocketBase {
public:
  enum State { e_closed = 0, e_connecting = 1, e_connected = 2 };

  // Queued writes, oldest first. The oldest may be partly sent already:
  // its sent bytes are skipped rather than moved out of the way.
  class WriteBuffers {
  public:
    bool IsEmpty() const { return m_list.empty(); }
    size_t GetCount() const { return m_list.size(); }
    void PushBack(PBYTEArray buffer) { m_list.push_back(std::move(buffer)); }
    void PushFront(PBYTEArray buffer);
    // The unsent bytes of the oldest buffer.
    PBYTEArray PopFront();
    void Clear();
    // The unsent bytes of buffer `index` (0 the oldest) and their count.
    const uint8_t* Unsent(size_t index, size_t& length) const;
    // Drops `bytes` sent from the front: whole buffers, then part of one.
    void Consume(size_t bytes);

  private:
    std::deque<PBYTEArray> m_list;
    size_t m_frontSent = 0;
  };

  // Queued buffers handed to the kernel in one gather write by Flush.
  static constexpr int kMaxGather = 16;

  // The default bound of the write queue: far above what a signalling
  // connection ever has in flight (blocks of at most 64 KB, a few at a
  // time), far below what a peer that never reads could make it hold.
  static constexpr size_t kMaxQueuedBytes = 4 * 1024 * 1024;

  // Test seam: a process-wide function called on the calling thread as
  // Write ("Write") and Close ("Close") begin, before the write lock is
  // taken, so that a test can stage a lock interleaving. Null by default
  // (one atomic load per call).
  using LockHook = void (*)(SocketTCP& socket, const char* operation);
  static void SetLockHook(LockHook hook);

  explicit SocketTCP(EventSink* sink = nullptr);
  ~SocketTCP() override;

  // Takes a pending connection of `listener` into this object (non-blocking,
  // state connected), re-applies the stored flags and calls OnOpen.
  virtual bool Accept(SocketBase& listener);
  // Starts a non-blocking connect with a deadline of timeoutMs. Binds first
  // when `local` names an address or port. Add e_connect to the interest
  // before calling, so the pump watches the connect and reports OnConnect.
  virtual bool Connect(const IPPort& remote, uint32_t timeoutMs, bool reuseAddr = false,
                       const IPPort& local = IPPort());

  // Sends now when nothing is queued; queues the rest (or all, behind
  // earlier data) and lets the pump flush it. false when the send failed,
  // or when queueing would take the queue past its bound (the queue is
  // then dropped and every later write fails until the socket is closed):
  // OnClose then comes on the pump thread, with the socket's next event or
  // at the latest on the pump's next timer pass; once for an overflow.
  bool Write(const void* data, size_t& length) override;
  // Closes, sets the state closed and discards queued data.
  void Close(bool immediate = false) override;
  const char* GetClass() const override { return "SocketTCP"; }

  // Pump only: one send attempt of the oldest queued buffers (up to
  // kMaxGather in one gather write); removes e_write once the queue is empty. false when the send failed: the close is then
  // owed (as after a failed Write) and the caller delivers OnClose after
  // this returns, without the write lock. Never calls the sink itself.
  bool Flush();

  // The bound of the write queue in bytes (kMaxQueuedBytes unless set).
  void SetMaxQueuedBytes(size_t bytes) { m_maxQueuedBytes = bytes; }
  size_t GetMaxQueuedBytes() const { return m_maxQueuedBytes.load(); }
  // Bytes waiting in the write queue.
  size_t GetQueuedBytes() const;
  size_t GetPendingWriteCount() const;
  bool IsConnectTimedOut() const;
  int GetState() const { return m_state.load(); }
  void SetState(int state) { m_state = state; }
  std::recursive_mutex& GetWriteMutex() { return m_writeMutex; }

private:
  // Under the write lock: queue a copy of the bytes, false past the bound.
  bool Enqueue(const uint8_t* bytes, size_t length);
  // Under the write lock: the bound was passed. Drops the queue, records a
  // transport error and owes the owner one OnClose. Returns false.
  bool Overflow(size_t& length, size_t wanted);
  void RunLockHook(const char* operation);

  std::atomic<int> m_state{e_closed};
  mutable std::mutex m_deadlineMutex;
  PassiveTimer m_connectDeadline;
  WriteBuffers m_writeBuffers;
  size_t m_queuedBytes = 0; // under the write lock
  bool m_overflowed = false; // under the write lock; until Close
  std::atomic<size_t> m_maxQueuedBytes{kMaxQueuedBytes};
  mutable std::recursive_mutex m_writeMutex;
};
