// UDPReflectData: the reflector exchange that tells a media socket its public
// address. A probe is 10 random bytes; the reply repeats them and adds the
// address the reflector saw, 4 address bytes (last dotted number first) and
// 2 port bytes (big-endian), each of those 6 bytes inverted. Plain values.
#pragma once

#include <cstddef>
#include <cstdint>

#include "network/byte_array.h"
#include "network/ip_port.h"

class UDPReflectData : public PBYTEArray {
public:
  static constexpr size_t kProbeSize = 10;
  static constexpr size_t kReplySize = 16;

  // A fresh probe of random bytes.
  UDPReflectData();

  // Whether `data` is a reply to this probe (length and the leading bytes).
  bool IsReply(const uint8_t* data, size_t length) const;
  // The address a reply carries; false when it is not a reply to this probe.
  bool ParseReply(const uint8_t* data, size_t length, IPPort& address) const;

  // The reflector's side: the reply to `probe` (kProbeSize bytes) for `seen`.
  static PBYTEArray MakeReply(const uint8_t* probe, const IPPort& seen);

  const char* GetClass() const { return "UDPReflectData"; }
};
