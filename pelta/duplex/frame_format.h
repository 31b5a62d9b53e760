// The caller's side of the full-duplex device: which formats it takes and the
// bytes of one 20 ms frame.
#pragma once

#include <cstdint>

#include "pelta/dsp/melisma.h"
#include "pelta/format.h"

namespace pelta::io::impl {

// Bytes of 20 ms of `format`, or 0 when the device cannot serve it: only
// 16-bit mono, and only rates whose frame is a whole, non-zero number of
// samples (a zero frame would never be taken from the queue, an odd one
// would split a sample), and only rates the voice engine takes (every
// captured frame goes through it).
inline uint32_t CallerFrameBytes(const Format& format) {
  if (format.bitsPerSample != 16 || format.channels != 1)
    return 0;
  if (!dsp::IMelisma::AcceptsRate(format.sampleRate))
    return 0;
  const uint32_t bytes = format.CalcSize(20);
  if (bytes == 0 || bytes % 2 != 0)
    return 0;
  return bytes;
}

} // namespace pelta::io::impl
