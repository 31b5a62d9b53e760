// SocketEventNIO: the event machinery of one pump: the bound binders it
// polls, the pending binders waiting to join, the triggers owed an immediate
// timer call, the shared receive buffer and the loopback wake-up socket.
// The bound list belongs to the pump thread; other threads reach the pump
// only through the pending and trigger lists (each locked) and the wake-up.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "network/byte_array.h"

class SocketEventBinder;
struct pollfd;

class SocketEventNIO {
public:
  using BinderPtr = std::shared_ptr<SocketEventBinder>;

  // A loopback UDP socket the pump polls; one byte wakes it.
  class UnblockPipe {
  public:
    UnblockPipe() = default;
    ~UnblockPipe() { Close(); }
    UnblockPipe(const UnblockPipe&) = delete;
    UnblockPipe& operator=(const UnblockPipe&) = delete;

    bool Open(int ownerThreadId);
    // Sends a wake-up byte unless called on the owner thread, one is already
    // outstanding, or the pipe is closed.
    void cancelBlock();
    // Drains one wake-up byte (owner thread).
    void OnUnblocked();
    void Close();
    int GetHandle() const { return m_handle.load(); }
    const char* GetClass() const { return "UnblockPipe"; }

  private:
    std::atomic<int> m_handle{-1};
    uint32_t m_address = 0; // network order
    uint16_t m_port = 0;    // network order
    std::atomic<int> m_ownerThreadId{0};
    std::atomic<int> m_outstanding{0};
  };

  SocketEventNIO();
  ~SocketEventNIO(); // ReleaseAll
  SocketEventNIO(const SocketEventNIO&) = delete;
  SocketEventNIO& operator=(const SocketEventNIO&) = delete;

  void AddPending(const std::vector<BinderPtr>& binders);
  // Queues an immediate timer call for the binder and wakes the pump.
  void Trigger(const BinderPtr& binder);
  // Polls the bound binders and the wake-up socket; the poll result.
  int Wait(uint32_t milliseconds);
  // Delivers what the last Wait found, in bound-list order.
  void Dispatch();
  // Moves pending binders to the bound list, then serves the triggers.
  void MergePending();
  // The timer pass: drops dead binders, deletes e_delete sockets, enforces
  // connect deadlines and gives e_timer sockets their call. Whether any
  // binder was bound when it started.
  bool CheckTimeouts();
  // Deletes every binder (and a socket still attached, with warnings).
  void ReleaseAll();

  // Bound and pending binders together.
  int GetCount() const { return m_count.load(); }
  int GetBoundCount() const { return m_boundCount.load(); }
  UnblockPipe& GetUnblockPipe() { return m_pipe; }
  void cancelBlock() { m_pipe.cancelBlock(); }
  PBYTEArray& GetScratch() { return m_scratch; }
  const char* GetClass() const { return "SocketEventNIO"; }

private:
  UnblockPipe m_pipe;
  std::list<BinderPtr> m_bound; // pump thread only
  std::vector<BinderPtr> m_pending;
  std::mutex m_pendingMutex;
  std::list<BinderPtr> m_triggers;
  std::mutex m_triggerMutex;
  PBYTEArray m_scratch;
  std::atomic<int> m_boundCount{0};
  // Kept apart from the bound count, which a merge changes, so that a reader
  // never sees a merged binder counted twice or not at all.
  std::atomic<int> m_count{0};
  // The last Wait's poll set: entry i+1 belongs to m_polled[i]; entry 0 is the pipe.
  std::vector<pollfd> m_pollSet;
  std::vector<SocketEventBinder*> m_polled;
  int m_lastWait = 0;
};
