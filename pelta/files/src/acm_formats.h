// Between the library's wave format and the conversion layer's, and the G.711
// driver that the library adds to that layer. Any thread.
#pragma once

#include "acm/acm.h"
#include "pelta/codec/wave_format.h"

namespace pelta::codec::impl {

acm::WaveFormat ToAcm(const WaveFormat& format);
WaveFormat FromAcm(const acm::WaveFormat& format);
// Adds the G.711 driver (over the library's own G.711) once per process.
void AddLibraryDrivers();

} // namespace pelta::codec::impl
