// YMPHandlerBase: one signalling connection, a TCP socket that is its own
// event sink and carries enciphered, length-prefixed blocks (binary data or
// signals), answers round-trip probes and sends its own keep-alive probes.
// Sends may come from any thread (serialised by the send mutex); receiving,
// the hooks and every owner call run on the socket's pump thread. A pump
// that stops deletes the connections still bound to it, so a connection that
// is not a heap object of its own must leave its pump (Unbind) first.
//
// Lock rules of the signalling connections (this handler and the sessions
// built on it: the client session, the bridge channel and what derives from
// them). Locks are taken in this order only:
//
//   1. binder  SocketEventBinder's recursive mutex. The pump holds it across
//              every SocketBase::EventSink call of the socket, so every
//              YHEventSink call made by the pump runs under it; Unbind
//              takes it too, waiting for a sink call still running.
//   2. state   the owner's state lock (the client session's state lock, the
//              bridge lock). The owner takes it inside its sink calls, and
//              on the caller's thread in Login, Logout, ConnectBridge and
//              the like; the owner's own sink (YCSEventSink, BCEventSink) is
//              called under it. A GUI thread takes it with
//              msgwin::ServingLock, so it answers the sends of a pump that
//              holds it and asks the GUI thread something.
//   3. leaf    this handler's send mutex (and inside it the socket's write
//              lock), timer mutex and read mutex; the records' own locks;
//              the socket's event mutex. Nothing is called out under a leaf
//              lock, and no leaf lock waits for another but send -> write.
//   4. trace   PTrace's lock, last: a trace line may be written under any.
//
// Why: the pump reaches the owner through the binder (1, then 2) and an
// owner's caller reaches the socket through the state (2, then 3), so no
// thread ever waits upwards. Hence: this handler makes its owner calls with
// none of its leaf locks held (they may Disconnect, which takes the read
// mutex); Unbind is never called with the state lock held (it waits for the
// pump, which may be waiting for that lock); a sink must not wait for a
// thread that may be taking the state lock. A function named ...Locked runs
// with its lock held, which debug builds assert (rt::OwnedMutex).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "network/passive_timer.h"
#include "network/socket_tcp.h"
#include "protocol/sig_wrappers.h"
#include "protocol/ymp_cypher.h"
#include "protocol/ymp_signal.h"
#include "runtime/owned_mutex.h"

class YMPHandlerBase : public SocketTCP, public SocketBase::EventSink {
public:
  static constexpr uint32_t kKeepAliveProbeMs = 180000;
  static constexpr uint32_t kKeepAliveLossMs = 100000;
  // A block must be complete this long after its first byte arrived, or the
  // connection is lost: bytes that trickle in without ever completing a
  // block are no sign of life. The keep-alive's loss window.
  static constexpr uint32_t kBlockCompleteMs = kKeepAliveLossMs;
  // Largest block payload: the flag byte and 65519 bytes of data or text.
  static constexpr size_t kMaxPayload = 65520;
  static constexpr size_t kMaxData = kMaxPayload - 1;
  static constexpr size_t kHeaderSize = 2;
  // Flag byte of a deciphered payload.
  enum BlockFlag : uint8_t { e_blockBinary = 0, e_blockSignal = 1 };

  // Implemented by the owner; every call comes on the pump thread.
  class YHEventSink {
  public:
    virtual ~YHEventSink() = default;
    // Set `keep` to take ownership of `signal` (free it with delete).
    virtual void OnSignal(YMPHandlerBase* connection, YMPSignal* signal, bool& keep) = 0;
    virtual void OnBinary(YMPHandlerBase* connection, const uint8_t* data, size_t length) = 0;
    // Peer closed, read or send failure, the write queue past its bound,
    // no answer to a probe, or a block not complete kBlockCompleteMs after
    // its first byte.
    virtual void OnClosed(YMPHandlerBase* connection) = 0;
    // A block that cannot be understood.
    virtual void OnError(YMPHandlerBase* connection) = 0;
    // false drops the signal before OnSignal.
    virtual bool FilterSignal(YMPHandlerBase* connection, const YMPSignal& signal) = 0;
    // error as SocketBase::EventSink::OnConnect reports it (0 connected).
    virtual void OnConnected(YMPHandlerBase* connection, int error) = 0;
    // About once a second, whatever the connection's state.
    virtual void OnTick(YMPHandlerBase* connection) = 0;
  };

  // The current state of one kind of connection. Each kind derives its own
  // monitor over its own state enumeration and adds its deadlines; a
  // monitor may narrow which signals it lets through.
  template <typename State>
  class StateMonitor {
  public:
    explicit StateMonitor(State initial) : m_state(initial) {}
    virtual ~StateMonitor() = default;
    virtual void SetState(State state) { m_state = state; }
    virtual State GetState() const { return m_state.load(); }
    virtual bool FilterSignal(const YMPSignal&) const { return true; }
    virtual const char* GetClass() const { return "StateMonitor"; }

  private:
    std::atomic<State> m_state;
  };

  // Assembles one block at a time from the stream; holds the payload.
  // Pump thread only.
  class DataReader : public PBYTEArray {
  public:
    enum Result { e_incomplete, e_complete, e_readError };

    // Reads only what the current block still needs. A zero-length block
    // completes at once with an empty payload.
    Result Read(SocketBase& socket);
    void Reset();
    // Bytes of the current block received so far, header included.
    int GetReceived() const { return m_received; }
    uint16_t GetExpected() const { return m_expected; }
    const char* GetClass() const { return "DataReader"; }

  private:
    int m_received = 0;
    uint16_t m_expected = 0;
    uint8_t m_header[kHeaderSize] = {};
  };

  explicit YMPHandlerBase(YHEventSink* owner);
  ~YMPHandlerBase() override;

  // Turns the probes on or off; turning them on starts both timers afresh.
  void EnableKeepAlive(bool enable);
  bool IsKeepAliveEnabled() const { return m_keepAlive.load(); }

  // Frames, enciphers and writes; false when the signal is too long or the
  // write failed.
  virtual bool SendSignal(const YMPSignal& signal);
  // The bytes as they are: unframed, not enciphered (the connection key).
  virtual bool SendRaw(const PBYTEArray& bytes);
  // false at once for null data or more than kMaxData bytes.
  virtual bool SendBinary(const void* data, size_t length);
  // The pump deletes this object on its next timer pass.
  virtual void DeleteLater();
  // Closes (handle released on the pump manager's thread) and drops any
  // half-read block.
  virtual void Disconnect();
  // One complete block's payload (still enciphered), length above 0.
  virtual void OnBlock(uint8_t* payload, size_t length);

  // Probe hooks, pump thread; the client session reads the online count.
  virtual void OnSendRoundTrip(Sig::RoundTrip& probe);
  virtual void OnRoundTrip(Sig::RoundTrip& probe);
  virtual void OnSendRoundTripAck(Sig::RoundTripAck& answer);
  virtual void OnRoundTripAck(Sig::RoundTripAck& answer);

  // Keys (or re-keys) the connection's cipher; a length of 0 disables it.
  // Serialised with sends, so a key change never tears a block.
  void SetCypherKey(const void* key, size_t length);
  void SetCypherKey(const std::vector<uint8_t>& key) { SetCypherKey(key.data(), key.size()); }
  bool IsCypherEnabled() const;

  // Bytes of a block that has begun and not yet completed (header
  // included); 0 between blocks.
  size_t GetPartialBlockBytes() const;

  YHEventSink* GetOwner() const { return m_owner; }
  const char* GetClass() const override { return "YMPHandlerBase"; }

  // SocketBase::EventSink, for this connection's own socket.
  void OnRead(SocketBase* socket, PBYTEArray& scratch) override;
  void OnWrite(SocketBase* socket, PBYTEArray& scratch) override;
  void OnTimer(SocketBase* socket) override;
  void OnOpen(SocketBase* socket) override;
  void OnConnect(SocketBase* socket, int error) override;
  void OnClose(SocketBase* socket) override;

protected:
  // For a class that is its own owner: set once in its constructor body,
  // before the socket is bound to a pump.
  void SetOwner(YHEventSink* owner) { m_owner = owner; }
  // Both keep-alive timers from now, not awaiting an answer.
  void RestartKeepAliveTimers();

private:
  void DeliverSignal(const uint8_t* text, size_t length);
  // Writes the first `length` bytes of the send buffer; m_sendMutex held.
  bool WriteLocked(size_t length);

  YHEventSink* m_owner;

  mutable rt::OwnedMutex m_sendMutex; // send buffer, cipher
  PBYTEArray m_sendBuffer;
  YMPCypher::TEA m_cypher;

  std::mutex m_timerMutex; // the two timers and awaiting ack
  std::atomic<bool> m_keepAlive{false};
  bool m_awaitingAck = false;
  PassiveTimer m_probeTimer;
  PassiveTimer m_ackTimer;

  mutable std::mutex m_readMutex; // the reader: the pump reads, Disconnect resets
  DataReader m_reader;
  PassiveTimer m_blockTimer; // under m_readMutex: armed while a block is partly in
  bool m_blockLost = false;  // under m_readMutex: this block's loss was reported
};
