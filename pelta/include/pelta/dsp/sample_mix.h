// Mixing one block of samples into another in place, without clipping
// wrap-around. Pure functions: any thread.
#pragma once

#include <cstdint>

#include "pelta/util/library.h"

namespace pelta::dsp {

// Signed 16-bit samples; the pointers need not be aligned.
PELTA_API void B16MixTo(const int16_t* src, int16_t* dst, unsigned count);
// Unsigned 8-bit samples.
PELTA_API void B8MixTo(const uint8_t* src, uint8_t* dst, unsigned count);

} // namespace pelta::dsp
