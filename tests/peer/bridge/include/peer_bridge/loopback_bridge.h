// LoopbackBridge: a bridge server on 127.0.0.1 for integration tests. Each
// connection is a call leg: it sends its 4-byte connection key and its bridge
// setup; two legs with the same guid (one calling, one called) whose key
// halves join into a key that enciphers the guid to both data blocks are
// paired, each gets bridge ready and both switch to the joined key. From then
// on signals and binary blocks are relayed between the two legs; a leg that
// goes away costs its partner a release (257). Test equipment, never shipped.
// Every leg's events run on the peer's pump threads; the accessors are safe
// from any thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "network/ip_port.h"
#include "network/socket_tcp.h"
#include "protocol/ymp_signal.h"

class SocketEventPumpGroup;

namespace peer {

// The pump group of every loopback peer socket.
const SocketEventPumpGroup& PeerPumpGroup();

class LoopbackBridge {
public:
  struct Options {
    std::string name = "loopback";
    // Sent as e_ele_udpForwarder when not empty ("a.b.c.d:port;...").
    std::string udpForwarder;
    // false: take setups and never answer (setup time-outs).
    bool answerReady = true;
    // Peer and self addresses as "a.b.c.d:port" rather than "a.b.c.d".
    bool addressesWithPort = false;
    // Replace the peer and self addresses of bridge ready when not empty.
    std::string peerAddressText;
    std::string selfAddressText;
  };

  LoopbackBridge();
  explicit LoopbackBridge(Options options);
  // Stops first.
  ~LoopbackBridge();
  LoopbackBridge(const LoopbackBridge&) = delete;
  LoopbackBridge& operator=(const LoopbackBridge&) = delete;

  // Listens on 127.0.0.1 at a free port.
  bool Start();
  // Leaves the pumps and closes every connection.
  void Stop();
  IPPort GetAddress() const;

  // Every bridge setup received, in arrival order.
  std::vector<YMPSignal> GetSetups() const;
  int GetLegCount() const;
  int GetReadyPairs() const { return m_readyPairs.load(); }
  // Setups refused: a key that does not fit, a guid taken twice over.
  int GetRefusals() const { return m_refusals.load(); }
  unsigned GetRelayedSignals() const { return m_relayedSignals.load(); }
  unsigned GetRelayedBinaries() const { return m_relayedBinaries.load(); }
  // Signals of every type the legs sent after pairing (release included).
  std::vector<YMPSignal> GetRelayed() const;

  // Closes every leg's connection, as a bridge that goes away.
  void DropAll();

  class Leg;

private:
  class Listener;
  friend class Leg;
  friend class Listener;

  void OnAccepted(std::unique_ptr<Leg> leg);
  void OnSetup(Leg* leg, const YMPSignal& setup);
  void OnLegSignal(Leg* leg, const YMPSignal& signal);
  void OnLegBinary(Leg* leg, const uint8_t* data, size_t length);
  void OnLegGone(Leg* leg, int reason);
  bool Pair(Leg* first, Leg* second);
  void SendReady(Leg* leg, Leg* partner, const std::vector<uint8_t>& key);

  Options m_options;
  std::unique_ptr<Listener> m_listener;

  // Pairing and relaying hold it, so nothing is relayed to a leg before its
  // bridge ready has gone out.
  mutable std::mutex m_mutex;
  std::vector<std::unique_ptr<Leg>> m_legs;
  std::vector<YMPSignal> m_setups;
  std::vector<YMPSignal> m_relayed;
  bool m_stopped = false;

  std::atomic<int> m_readyPairs{0};
  std::atomic<int> m_refusals{0};
  std::atomic<unsigned> m_relayedSignals{0};
  std::atomic<unsigned> m_relayedBinaries{0};
};

} // namespace peer
