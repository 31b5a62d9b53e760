// Internals of the identifier generator, open to the tests.
#pragma once

#include <cstdint>

namespace net_detail {
// The identifier's 60-bit time value now: Windows file time / 100 plus the
// fixed offset.
uint64_t GuidTimeNow();
// Fills 16 bytes for time value t under the generator lock (clock sequence,
// node and last-time bookkeeping included).
void GenerateGuid(uint64_t t, uint8_t out[16]);
} // namespace net_detail
