// LoopbackReflector: probe in, the seen address out.
#include "peer_bridge/loopback_reflector.h"

#include "media/udp_reflect_data.h"
#include "network/socket_event_pump_group.h"
#include "peer_bridge/loopback_bridge.h"

namespace peer {

LoopbackReflector::LoopbackReflector() : m_socket(this) {}

LoopbackReflector::~LoopbackReflector() { Stop(); }

// Read interest is added before Open; the socket is bound to the pumps only once it is open on a
// system-chosen loopback port.
bool LoopbackReflector::Start() {
  m_socket.GetEvent().Add(e_read);
  if (!m_socket.Open(IPPort(PIPSocket::Address::GetLoopback(), 0)))
    return false;
  m_socket.GetEvent().Bind(PeerPumpGroup());
  return true;
}

void LoopbackReflector::Stop() {
  m_socket.GetEvent().Unbind();
  m_socket.Close(true);
}

IPPort LoopbackReflector::GetAddress() const { return m_socket.GetLocalAddress(); }

void LoopbackReflector::SetReportedAddress(const IPPort& address) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_reported = address;
}

// Drains every pending datagram per read event, reading up to 64 bytes each. Only datagrams of
// exactly the probe size count as probes, and they are counted even while silent. A nonzero
// reported port replaces the sender's address in the reply, so any:0 restores the sender's own
// address. The reply always goes to the real sender.
void LoopbackReflector::OnRead(SocketBase*, PBYTEArray& scratch) {
  if (scratch.size() < 64)
    scratch.resize(64);
  for (;;) {
    size_t length = 64;
    IPPort from;
    if (!m_socket.ReadFrom(scratch.data(), length, from) || length == 0)
      return;
    if (length != UDPReflectData::kProbeSize)
      continue;
    ++m_probes;
    if (m_silent.load())
      continue;
    IPPort seen = from;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_reported.GetPort() != 0)
        seen = m_reported;
    }
    PBYTEArray reply = UDPReflectData::MakeReply(scratch.data(), seen);
    size_t n = reply.size();
    m_socket.WriteTo(reply.data(), n, from);
  }
}

} // namespace peer
