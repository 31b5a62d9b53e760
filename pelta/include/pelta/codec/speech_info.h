// Codec identifiers (the numbers the signalling protocol and the container
// file use) and the fixed description of each codec. Plain values.
#pragma once

#include <cstdint>

#include "pelta/format.h"

namespace pelta::codec {

// Any other value is an unknown codec.
enum E_Type : uint32_t {
  e_g711u = 1, // G.711 u-law, 8 kHz
  e_g711a = 2, // G.711 A-law, 8 kHz
  e_u8k = 20,  // G.723.1 (6.3 kbit/s frames), 8 kHz
  e_u16k = 80, // G.722.1, 16 kHz
  e_u32k = 81, // G.722.1 Annex C, 32 kHz
};

class PELTA_API SpeechInfo {
public:
  E_Type type;
  Format format;            // PCM side
  uint32_t frameSamples;    // samples per coded frame
  uint32_t frameBytes;      // bytes per coded frame (at most)
  uint32_t framesPerPacket; // frames in one network packet

  SpeechInfo();
  SpeechInfo(E_Type type, const Format& format, uint32_t frameSamples, uint32_t frameBytes,
             uint32_t framesPerPacket);
  SpeechInfo(const SpeechInfo& other);
  SpeechInfo& operator=(const SpeechInfo& other);
  virtual ~SpeechInfo();
};

} // namespace pelta::codec
