// UDPReflectData: probe bytes and the reply's inverted address.
#include "media/udp_reflect_data.h"

#include <algorithm>

#include "protocol/ymp_cypher.h"

// The probe is kProbeSize random bytes from the cipher's key generator, and the object itself is
// the probe that the socket sends to the reflector.
UDPReflectData::UDPReflectData() : PBYTEArray(YMPCypher::RandomKey(kProbeSize)) {}

bool UDPReflectData::IsReply(const uint8_t* bytes, size_t length) const {
  // A reply must have exactly kReplySize bytes and begin with this object's own probe bytes, so a
  // reply to another socket's probe is not taken.
  return length == kReplySize && std::equal(begin(), end(), bytes);
}

bool UDPReflectData::ParseReply(const uint8_t* bytes, size_t length, IPPort& address) const {
  if (!IsReply(bytes, length))
    return false;
  const uint8_t* a = bytes + kProbeSize;
  // This undoes MakeReply: the four address bytes come in reverse order, then the port high byte
  // first, and each byte is bit-inverted back.
  address = IPPort(PIPSocket::Address(uint8_t(~a[3]), uint8_t(~a[2]), uint8_t(~a[1]), uint8_t(~a[0])),
                   uint16_t(uint8_t(~a[4]) << 8 | uint8_t(~a[5])));
  return true;
}

PBYTEArray UDPReflectData::MakeReply(const uint8_t* probe, const IPPort& seen) {
  PBYTEArray reply(probe, probe + kProbeSize);
  const PIPSocket::Address& address = seen.GetAddress();
  for (int i = 3; i >= 0; --i)
    reply.push_back(uint8_t(~address[i]));
  // The port goes high byte first, inverted, so port 5060 (0x13C4) is stored as 0xEC, 0x3B.
  reply.push_back(uint8_t(~(seen.GetPort() >> 8)));
  reply.push_back(uint8_t(~seen.GetPort()));
  return reply;
}
