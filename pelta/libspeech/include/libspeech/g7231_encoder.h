// IG7231Encoder: turns 30 ms of 8 kHz 16-bit PCM into one coded G.723.1
// frame. One stream per object; one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "pelta/base.h"

namespace libspeech {

inline constexpr std::size_t kG7231FrameSamples = 240;
inline constexpr std::size_t kG7231MaxFrameBytes = 24;
// Rate argument of Encode: 6.3 kbit/s (24-byte frames).
inline constexpr int kG7231Rate63 = 0;

class IG7231Encoder : public pelta::IBase {
public:
  // Codes kG7231FrameSamples samples of `pcm` into `frame` (24 bytes at
  // 6.3 kbit/s). false, with nothing written, when a span is too short, the
  // rate is not 6.3 kbit/s or the coder fails.
  virtual bool Encode(std::span<const int16_t> pcm, int rate, std::span<uint8_t> frame) = 0;

  // `highPass` removes the input's DC (option value 2), `silenceCompression`
  // would send silence descriptors (option value 1). The coder underneath
  // always filters and never compresses silence, so asking for the latter
  // gives an empty pointer rather than a coder that ignores the request.
  static std::shared_ptr<IG7231Encoder> New(bool highPass, bool silenceCompression);
};

} // namespace libspeech
