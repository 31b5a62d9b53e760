// YRTPSocket: a call's media over UDP. Binds a port of the media range in
// the "RTP" pump group, learns its public address from a reflector, picks the
// destination among the peer's candidates, enciphers whole datagrams with the
// bridge key, takes media only from a source that has passed probation,
// never the same frame twice and never its own frames sent back, keeps the
// path alive with empty frames and moves on when the peer falls silent.
// Read and timer run on the "RTP" pump thread; Send on the caller's thread,
// enciphering under the cipher lock and sending outside it; the candidate
// setters on any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "media/udp_reflect_data.h"
#include "media/yrtp_frame.h"
#include "media/yrtp_source_learner.h"
#include "network/ip_port.h"
#include "network/passive_timer.h"
#include "network/socket_udp.h"
#include "protocol/ymp_cypher.h"
#include "runtime/owned_mutex.h"

class YRTPSocket : public SocketBase::EventSink {
public:
  static constexpr uint32_t kProbeIntervalMs = 5000;
  static constexpr int kProbeCopies = 3;
  static constexpr int kBindAttempts = 100;
  // More silent ticks than this move the destination to the next round.
  static constexpr unsigned kSilentTicks = 2;
  // Datagrams taken per readable event before the pump serves the others.
  static constexpr int kReadsPerEvent = 32;

  // Implemented by the owner; both calls come on the "RTP" pump thread.
  class YSEventSink {
  public:
    virtual ~YSEventSink() = default;
    // The reflector reported a public address other than the known one.
    virtual void OnPublicAddress(const IPPort& publicAddress, const IPPort& localAddress) = 0;
    // A deciphered frame with version 01 and at least one payload byte,
    // from the adopted source; `data` is valid only during the call.
    virtual void OnMediaData(const uint8_t* data, size_t length) = 0;
  };

  // The peer's candidate destinations and which of them the socket sends to.
  class SendAddress {
  public:
    enum Candidate { e_heard = 0, e_lan = 1, e_wan = 2, e_forwarder = 3, e_candidates = 4 };
    static constexpr int kFirstRound = 1;

    explicit SendAddress(SocketUDP& socket) : m_socket(socket) {}

    // Each stores a new valid address with a non-zero port, unless it is one
    // of this machine's addresses with the socket's own port, and chooses
    // again. SetLan first restarts the rounds at 0, stored or not.
    void SetHeard(const IPPort& address) { Set(e_heard, address); }
    void SetLan(const IPPort& address);
    void SetWan(const IPPort& address) { Set(e_wan, address); }
    void SetForwarder(const IPPort& address) { Set(e_forwarder, address); }

    // Silence: forget where media came from and try the next round.
    void NextRound();
    // Round 1, every candidate any:0.
    void Reset();

    IPPort Get(Candidate which) const;
    int GetRound() const;
    const char* GetClass() const { return "YRTPSocket::SendAddress"; }

  private:
    void Set(Candidate which, const IPPort& address);
    void ChooseLocked();
    bool IsOwnAddress(const IPPort& address) const;

    SocketUDP& m_socket;
    mutable rt::OwnedMutex m_mutex;
    IPPort m_candidates[e_candidates];
    int m_round = kFirstRound;
  };

  explicit YRTPSocket(YSEventSink* owner);
  // Closes first, so no pump call outlives the object.
  ~YRTPSocket() override;
  YRTPSocket(const YRTPSocket&) = delete;
  YRTPSocket& operator=(const YRTPSocket&) = delete;

  // Binds the next free port of the media range (at most 100 tries), reads
  // in the "RTP" group and probes the reflector. 1 when bound, else 0.
  int Open();
  // No interest, off the pump, counters and candidates reset, socket closed.
  void Close();
  bool IsOpen() const { return m_socket.IsOpen(); }
  // 1 when the datagram was handed to the socket (and counted).
  int Send(const YRTPFrame& frame);

  // The bridge key; an empty key switches the cipher off.
  void SetCypherKey(const std::vector<uint8_t>& key);
  // Where Open and the timer send probes; set before Open.
  void SetReflectorAddress(const IPPort& address);
  IPPort GetReflectorAddress() const;

  void SetHeardAddress(const IPPort& address) { m_sendAddress.SetHeard(address); }
  void SetLanAddress(const IPPort& address) { m_sendAddress.SetLan(address); }
  void SetWanAddress(const IPPort& address) { m_sendAddress.SetWan(address); }
  void SetForwarderAddress(const IPPort& address) { m_sendAddress.SetForwarder(address); }
  const SendAddress& GetSendAddress() const { return m_sendAddress; }
  const YRTPSourceLearner& GetSourceLearner() const { return m_learner; }

  IPPort GetPublicAddress() const;
  IPPort GetLocalAddress() const { return m_socket.GetLocalAddress(); }
  // The owner adds e_timer here once media runs over UDP.
  SocketUDP& GetSocket() { return m_socket; }

  unsigned GetSentCount() const { return m_sent.load(); }
  unsigned GetReceivedCount() const { return m_received.load(); }
  const char* GetClass() const { return "YRTPSocket"; }

  // SocketBase::EventSink, for the UDP socket.
  void OnRead(SocketBase* socket, PBYTEArray& scratch) override;
  void OnWrite(SocketBase* socket, PBYTEArray& scratch) override;
  void OnTimer(SocketBase* socket) override;
  void OnOpen(SocketBase* socket) override;
  void OnConnect(SocketBase* socket, int error) override;
  void OnClose(SocketBase* socket) override;

protected:
  // One received datagram (at most kMaxSize bytes, deciphered in place):
  // a reflector reply, a keep-alive or a frame. Pump thread.
  void OnDatagram(uint8_t* data, size_t length, const IPPort& from);
  const UDPReflectData& GetProbe() const { return m_probe; }

private:
  void SendProbes();

  SocketUDP m_socket;
  YSEventSink* m_owner;

  std::mutex m_cypherMutex; // the cipher only: sends go out after it is released
  YMPCypher::TEA m_cypher;

  mutable std::mutex m_publicMutex; // public and reflector addresses, probe timer
  IPPort m_publicAddress;
  IPPort m_reflectorAddress;
  PassiveTimer m_probeTimer;
  const UDPReflectData m_probe;

  std::atomic<unsigned> m_sent{0};
  std::atomic<unsigned> m_sentAtTick{0};
  std::atomic<unsigned> m_received{0};
  std::atomic<unsigned> m_receivedAtTick{0};
  std::atomic<unsigned> m_silentTicks{0};

  SendAddress m_sendAddress;
  YRTPSourceLearner m_learner;
};
