// Fuzz target: a signal block's text as it comes off the network.
// Whatever decodes must be readable by every accessor and must encode back
// to the same signal.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/ymp_signal.h"
#include "read_everything.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  YMPSignal s;
  if (!s.Decode(data, size)) {
    if (!(s == YMPSignal())) __builtin_trap();
    return 0;
  }
  ReadEverything(s);

  std::vector<uint8_t> wire;
  if (s.Encode(wire)) {
    YMPSignal back;
    if (!back.Decode(wire) || !(back == s)) __builtin_trap();
  }
  return 0;
}
