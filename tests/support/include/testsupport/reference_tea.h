// The TEA block cipher in its published form, written apart from the
// protocol's own cipher so that tests can check it (and what is built on
// it) against an independent computation. Pure functions.
#pragma once

#include <cstdint>

namespace testsupport {

// 32 rounds on one block (v[0], v[1]) with the key words k[0..3].
inline void ReferenceTea(uint32_t v[2], const uint32_t k[4]) {
  uint32_t v0 = v[0], v1 = v[1], sum = 0;
  for (int i = 0; i < 32; ++i) {
    sum += 0x9E3779B9;
    v0 += ((v1 << 4) + k[0]) ^ (v1 + sum) ^ ((v1 >> 5) + k[1]);
    v1 += ((v0 << 4) + k[2]) ^ (v0 + sum) ^ ((v0 >> 5) + k[3]);
  }
  v[0] = v0;
  v[1] = v1;
}

} // namespace testsupport
