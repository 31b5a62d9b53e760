// SocketTCP: a non-blocking stream socket. Writes never block: what the
// kernel does not take is queued (first in, first out) under the write lock
// and flushed by the pump. Write and Close may come from any thread; Flush
// belongs to the pump. The write lock is recursive, so an owner may write or
// close from inside OnClose.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>

#include "network/passive_timer.h"
#include "network/socket_base.h"

class SocketTCP : public SocketBase {
public:
  enum State { e_closed = 0, e_connecting = 1, e_connected = 2 };

  // Queued writes, oldest first.
  class WriteBuffers {
  public:
    bool IsEmpty() const { return m_list.empty(); }
    size_t GetCount() const { return m_list.size(); }
    void PushBack(PBYTEArray buffer) { m_list.push_back(std::move(buffer)); }
    void PushFront(PBYTEArray buffer) { m_list.push_front(std::move(buffer)); }
    PBYTEArray PopFront();
    void Clear() { m_list.clear(); }

  private:
    std::deque<PBYTEArray> m_list;
  };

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
  // earlier data) and lets the pump flush it. false when the send failed:
  // OnClose then comes on the pump thread with the next event.
  bool Write(const void* data, size_t& length) override;
  // Closes, sets the state closed and discards queued data.
  void Close(bool immediate = false) override;
  const char* GetClass() const override { return "SocketTCP"; }

  // Pump only: one send attempt of the oldest queued buffer; removes e_write
  // once the queue is empty. false when the send failed and OnClose was called.
  bool Flush();

  size_t GetPendingWriteCount() const;
  bool IsConnectTimedOut() const;
  int GetState() const { return m_state.load(); }
  void SetState(int state) { m_state = state; }
  std::recursive_mutex& GetWriteMutex() { return m_writeMutex; }

private:
  std::atomic<int> m_state{e_closed};
  mutable std::mutex m_deadlineMutex;
  PassiveTimer m_connectDeadline;
  WriteBuffers m_writeBuffers;
  mutable std::recursive_mutex m_writeMutex;
};
