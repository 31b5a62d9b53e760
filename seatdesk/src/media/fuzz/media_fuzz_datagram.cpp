// Fuzz target: datagrams as they reach a call's media socket from a few
// sources, plain or under the bridge key: reflector replies, keep-alives and
// frames; and the same bytes as blocks tunnelled through the bridge.
//
// Input: one options byte (bit 0: the socket has the bridge key; bit 1: the
// first source is the announced wan), then datagrams, each a control byte
// (bits 0-1: the source; bit 2: a reply to the socket's probe, 6 address
// bytes follow; bit 3: enciphered here under the key first), a length (two
// bytes, big-endian, at most 1024 as the socket reads) and that many bytes. Whatever arrives, only the adopted source's frames may
// reach the owner, and only as whole frames of version 01.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "media/yrtp_socket.h"
#include "media/yrtp_tunnel.h"
#include "protocol/ymp_cypher.h"

namespace {

const std::vector<uint8_t> kKey{0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x01};
const IPPort kSources[] = {
    IPPort(PIPSocket::Address(198, 51, 100, 1), 5004),
    IPPort(PIPSocket::Address(198, 51, 100, 1), 5006),
    IPPort(PIPSocket::Address(203, 0, 113, 9), 40000),
    IPPort(PIPSocket::Address(203, 0, 113, 9), 0),
};
constexpr size_t kReplyAddressBytes = UDPReflectData::kReplySize - UDPReflectData::kProbeSize;

class CheckingOwner : public YRTPSocket::YSEventSink {
public:
  void OnPublicAddress(const IPPort& publicAddress, const IPPort&) override {
    if (!publicAddress.GetAddress().IsValid() || publicAddress.GetPort() == 0)
      __builtin_trap();
    ++publics;
  }
  void OnMediaData(const uint8_t* data, size_t length) override {
    if (length <= YRTPFrame::kHeaderSize || length > YRTPFrame::kMaxSize || !YRTPFrame::HasVersion(data, length))
      __builtin_trap();
    ++media;
  }
  size_t media = 0;
  size_t publics = 0;
};

class FuzzSocket : public YRTPSocket {
public:
  using YRTPSocket::YRTPSocket;
  using YRTPSocket::GetProbe;
  using YRTPSocket::OnDatagram;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1)
    return 0;
  CheckingOwner owner;
  FuzzSocket socket(&owner);
  const uint8_t options = data[0];
  if (options & 1)
    socket.SetCypherKey(kKey);
  if (options & 2)
    socket.SetWanAddress(kSources[0]);
  YMPCypher::TEA cypher(kKey);
  size_t at = 1;
  while (at + 3 <= size) {
    const uint8_t control = data[at];
    size_t length = std::min<size_t>(size_t(data[at + 1]) << 8 | data[at + 2], YRTPFrame::kMaxSize);
    at += 3;
    length = std::min(length, size - at);
    std::vector<uint8_t> datagram;
    if (control & 4) {
      const UDPReflectData& probe = socket.GetProbe();
      datagram.assign(probe.begin(), probe.end());
      length = std::min(length, kReplyAddressBytes);
    }
    datagram.insert(datagram.end(), data + at, data + at + length);
    at += length;
    if (datagram.empty())
      continue; // the socket never reads an empty datagram
    if (control & 8)
      cypher.Encrypt(datagram.data(), datagram.size(), datagram.data());

    if (YRTPTunnel::Accept(datagram.data(), datagram.size()) &&
        (datagram.size() <= YRTPFrame::kHeaderSize || datagram.size() > YRTPFrame::kMaxSize))
      __builtin_trap();
    IPPort reported;
    if (socket.GetProbe().ParseReply(datagram.data(), datagram.size(), reported) &&
        datagram.size() != UDPReflectData::kReplySize)
      __builtin_trap();

    const IPPort& from = kSources[control & 3];
    const size_t before = owner.media;
    // What the socket reads is an allocation of exactly the datagram's size.
    std::vector<uint8_t> exact(datagram);
    socket.OnDatagram(exact.data(), exact.size(), from);
    if (owner.media != before && !socket.GetSourceLearner().IsAdopted(from))
      __builtin_trap();
  }
  return 0;
}
