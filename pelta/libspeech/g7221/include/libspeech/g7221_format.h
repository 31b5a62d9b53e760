// Frame geometry shared by the G.722.1 encoder and decoder: the two modes and
// the bit counts a coded frame may have. Constants only; safe from any thread.
#pragma once

#include <cstddef>

namespace libspeech {

// Mode 1 is the 32 kHz mode (640 samples, 28 coded regions, 0-14 kHz); any
// other mode value is the 16 kHz mode (320 samples, 14 regions, 0-7 kHz).
inline constexpr unsigned kG7221Mode16k = 0;
inline constexpr unsigned kG7221Mode32k = 1;

// A coded frame is a whole number of 16-bit words between 16 and 48 kbit/s
// (320 to 960 bits per 20 ms). 480 bits (24 kbit/s) is the rate calls use.
inline constexpr unsigned kG7221MinBits = 320;
inline constexpr unsigned kG7221MaxBits = 960;
inline constexpr unsigned kG7221MaxFrameBytes = kG7221MaxBits / 8;

// Samples in one 20 ms frame of the mode.
constexpr std::size_t G7221FrameSamples(unsigned mode)
{
  return mode == kG7221Mode32k ? 640 : 320;
}

// True for the bit counts the codec codes: 320..960 in steps of 16.
constexpr bool G7221BitsSupported(unsigned bits)
{
  return bits >= kG7221MinBits && bits <= kG7221MaxBits && bits % 16 == 0;
}

} // namespace libspeech
