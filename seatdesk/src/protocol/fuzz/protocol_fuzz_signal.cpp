// Fuzz target: a signal block's text as it comes off the network.
// Whatever decodes must be readable by every accessor and must encode back
// to the same signal.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/sig_wrappers.h"
#include "protocol/ymp_signal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  YMPSignal s;
  if (!s.Decode(data, size)) {
    if (!(s == YMPSignal())) __builtin_trap();
    return 0;
  }
  for (const auto& [tag, value] : s.GetElements()) {
    int i;
    unsigned u;
    int64_t l;
    double d;
    int8_t c;
    std::string text;
    std::vector<uint8_t> bytes;
    YMPSignal nested;
    s.GetInt(tag, i);
    s.GetChar(tag, c);
    s.GetUnsigned(tag, u);
    s.GetInt64(tag, l);
    s.GetDouble(tag, d);
    s.GetString(tag, text);
    s.GetBinary(tag, bytes);
    s.GetSignal(tag, nested);
  }
  YMPSignal copy = s;
  Sig::Login(&copy).GetCapabilities();
  Sig::RelatedUsers(&copy).GetRelatedUserMap();
  BaseUserInfo user;
  Sig::Interact(&copy).GetTo(user);
  BaseGroupInfo group;
  group.Read(copy);
  UserSubState state;
  state.Read(copy);
  (void)s.Dump();

  std::vector<uint8_t> wire;
  if (s.Encode(wire)) {
    YMPSignal back;
    if (!back.Decode(wire) || !(back == s)) __builtin_trap();
  }
  return 0;
}
