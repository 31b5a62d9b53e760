// SocketBase: a non-blocking IPv4 socket whose events reach its owner's
// EventSink on the thread of the pump it is bound to. The owner picks the
// events through the interest flags of its Event. Interest changes and
// closing may come from any thread; every sink call but OnOpen runs on the
// pump thread, one call at a time per socket.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "network/byte_array.h"
#include "network/ip_port.h"
#include "network/socket_core.h"
#include "network/socket_error.h"

class SocketEventBinder;
class SocketEventPumpGroup;

// Interest flags of a socket's Event.
enum SocketEventFlags {
  e_read = 0x01,    // OnRead when readable (listening TCP: a connection waits)
  e_write = 0x02,   // OnWrite when writable (TCP: after one flush step)
  e_timer = 0x04,   // OnTimer on every timer pass (about 1 s) and on Trigger
  e_connect = 0x08, // a connect is pending: watch writable/exception, not readable
  e_delete = 0x10,  // the pump deletes the socket on its next timer pass; replaces all others
  e_close = 0x20,   // a TCP send failed: OnClose with the next event (or timer pass); never stored
};

class SocketBase {
public:
  enum Type { e_stream = 1, e_datagram = 2 };

  // Implemented by the socket's owner. `socket` is the socket concerned;
  // `scratch` is the pump's receive buffer, shared by all sockets of the pump
  // and valid only during the call (the owner may resize it).
  class EventSink {
  public:
    virtual ~EventSink() = default;
    virtual void OnRead(SocketBase* socket, PBYTEArray& scratch) = 0;
    virtual void OnWrite(SocketBase* socket, PBYTEArray& scratch) = 0;
    virtual void OnTimer(SocketBase* socket) = 0;
    // On the thread that opened, connected or accepted.
    virtual void OnOpen(SocketBase* socket) = 0;
    // error 0: connected; else a SocketError category, 9 for a time-out.
    virtual void OnConnect(SocketBase* socket, int error) = 0;
    virtual void OnClose(SocketBase* socket) = 0;
  };

  // The socket's registration with a pump: stored interest flags and the
  // current binder. The binder's effective flags are what the pump watches.
  class Event {
  public:
    explicit Event(SocketBase& socket) : m_socket(socket) {}
    virtual ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // stored |= flags (e_delete then stands alone), handed to the binder; the
    // pump is woken when `wake` and read, write or connect is wanted.
    int Add(int flags, bool wake = true);
    // Like Add, without storing (e_close goes this way).
    int Apply(int flags, bool wake = true);
    // stored &= ~flags; e_delete cannot be removed. No wake.
    int Remove(int flags);
    // Like Remove, without storing.
    int Mask(int flags);

    // Leaves the current pump and joins a pump of the group.
    void Bind(const SocketEventPumpGroup& group);
    // Leaves the current pump (waits for a sink call that is running).
    void Unbind();
    // An immediate OnTimer on the pump thread, when bound with e_timer.
    void Trigger();

    int GetFlags() const { return m_flags.load(); }
    bool IsBound() const;

  private:
    friend class SocketEventBinder;
    friend class SocketBase;
    int Handoff(int effective, bool wake);
    std::shared_ptr<SocketEventBinder> CurrentBinder() const;

    SocketBase& m_socket;
    std::atomic<int> m_flags{0};
    // A failed send's close stays owed until OnClose has been delivered.
    std::atomic<bool> m_closePending{false};
    mutable std::mutex m_mutex; // binder pointer and hand-over order; a leaf lock
    std::shared_ptr<SocketEventBinder> m_binder;
  };

  SocketBase(int type, EventSink* sink);
  // Leaves the pump and hands the handle to the deferred closer.
  virtual ~SocketBase();
  SocketBase(const SocketBase&) = delete;
  SocketBase& operator=(const SocketBase&) = delete;

  // Closes any previous handle (deferred), creates, binds (SO_REUSEADDR per
  // reuseAddr), listens with `backlog` when TCP, re-applies the stored flags
  // and calls OnOpen.
  virtual bool Open(const IPPort& local, int backlog = 5, bool reuseAddr = false);
  // `length` in: room; out: bytes moved. Would-block is true with 0 bytes;
  // the peer closing (TCP) or a hard error is false. On a datagram socket
  // it is ReadFrom without the sender: an empty datagram, an ICMP
  // "unreachable" and a datagram longer than the buffer are true, 0 bytes.
  virtual bool Read(void* buffer, size_t& length);
  // Datagrams longer than the buffer, and empty ones, are dropped: true, 0 bytes.
  virtual bool ReadFrom(void* buffer, size_t& length, IPPort& from);
  // Up to `count` (at most 64) datagrams in one call: datagram i in `slot`
  // bytes at buffer + i * slot, lengths[i] and from[i], for i < `read`.
  // `read` short of `count` means none was left waiting. Datagrams longer
  // than a slot, and empty ones, come back as 0 bytes (dropped); an ICMP
  // "unreachable" reads none, true. false on a hard error.
  bool ReadFromMany(uint8_t* buffer, size_t slot, int count, size_t* lengths, IPPort* from, int& read);
  virtual bool Write(const void* data, size_t& length);
  virtual bool WriteTo(const void* data, size_t& length, const IPPort& to);
  // Stops watching read/write/connect (stored flags kept for a later open)
  // and closes: at once when `immediate`, else on the pump manager's thread.
  virtual void Close(bool immediate = false);
  virtual bool IsOpen() const { return m_core.IsValid(); }
  virtual const char* GetClass() const { return "SocketBase"; }

  // The any-address with port 0 when the query fails.
  IPPort GetLocalAddress() const;
  IPPort GetPeerAddress() const;
  bool HasPendingData() const;
  // The socket's pending error (SO_ERROR): how a connect ended.
  int TakeSocketError() const { return m_core.TakeSocketError(); }
  bool SetNoDelay(bool on);
  bool SetLinger(bool on, uint16_t seconds);
  bool SetKeepAlive(bool on);

  int GetType() const { return m_type; }
  int GetHandle() const { return m_core.GetHandle(); }
  const SocketCore& GetCore() const { return m_core; }
  SocketError& GetError() { return m_error; }
  const SocketError& GetError() const { return m_error; }
  Event& GetEvent() { return m_event; }
  EventSink* GetEventSink() const { return m_sink.load(); }
  void SetEventSink(EventSink* sink) { m_sink = sink; }

protected:
  // Closes the current handle the deferred way (no-op when closed).
  void ReleaseHandle(bool immediate);
  // After a fresh handle: drop a close owed to the old one, re-apply the
  // stored flags with wake, tell the owner.
  void OnHandleOpened();
  void ForgetPendingClose() { m_event.m_closePending = false; }
  bool SetOptionChecked(int level, int name, int value, const char* text);

  int m_type;
  SocketError m_error;
  SocketCore m_core;
  Event m_event;
  std::atomic<EventSink*> m_sink;
};
