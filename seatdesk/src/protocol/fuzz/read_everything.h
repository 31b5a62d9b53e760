// What a receiver may do with a signal that came off the network: read every
// element through every accessor, and through the wrappers and records that
// parse nested data. Shared by the fuzz target and the robustness test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/sig_wrappers.h"
#include "protocol/ymp_records.h"
#include "protocol/ymp_signal.h"

inline void ReadEverything(const YMPSignal& s) {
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
}
