// IG7231Decoder: turns one coded G.723.1 frame (any of the four frame kinds)
// back into 30 ms of 8 kHz 16-bit PCM, concealing lost frames. One stream per
// object; one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "libspeech/g7231_encoder.h"

namespace libspeech {

// Bytes of a coded frame by the low two bits of its first byte: 6.3 kbit/s,
// 5.3 kbit/s, silence descriptor, untransmitted.
inline constexpr std::size_t G7231FrameBytes(uint8_t first)
{
  constexpr std::size_t sizes[4] = {24, 20, 4, 1};
  return sizes[first & 3];
}

class IG7231Decoder : public pelta::IBase {
public:
  // Decodes `frame` into kG7231FrameSamples samples of `pcm`. With
  // `badFrame` set no byte of `frame` is read and the frame is concealed from
  // the ones before. A frame shorter than its kind needs is concealed too.
  // Whenever `pcm` has room, all of the frame is written (silence should the
  // coder itself fail, which returns false).
  virtual bool Decode(std::span<const uint8_t> frame, bool badFrame, std::span<int16_t> pcm) = 0;

  // `postFilter` (option value 1) sharpens the decoded formants and pitch.
  static std::shared_ptr<IG7231Decoder> New(bool postFilter);
};

} // namespace libspeech
