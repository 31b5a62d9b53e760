// LoopbackReflector: answers media sockets' reflector probes on 127.0.0.1
// with the address each probe came from (or a configured one, as a NAT would
// show it). Test equipment, never shipped. Replies go out on the peer's pump
// thread; the accessors are safe from any thread.
#pragma once

#include <atomic>
#include <mutex>

#include "network/ip_port.h"
#include "network/socket_udp.h"

namespace peer {

class LoopbackReflector : public SocketBase::EventSink {
public:
  LoopbackReflector();
  ~LoopbackReflector() override;

  bool Start();
  void Stop();
  IPPort GetAddress() const;

  // Replies carry this address instead of the sender's; any:0 restores.
  void SetReportedAddress(const IPPort& address);
  // While silent, probes are counted and not answered.
  void SetSilent(bool silent) { m_silent = silent; }
  unsigned GetProbeCount() const { return m_probes.load(); }

  void OnRead(SocketBase* socket, PBYTEArray& scratch) override;
  void OnWrite(SocketBase*, PBYTEArray&) override {}
  void OnTimer(SocketBase*) override {}
  void OnOpen(SocketBase*) override {}
  void OnConnect(SocketBase*, int) override {}
  void OnClose(SocketBase*) override {}

private:
  SocketUDP m_socket;
  mutable std::mutex m_mutex;
  IPPort m_reported;
  std::atomic<bool> m_silent{false};
  std::atomic<unsigned> m_probes{0};
};

} // namespace peer
