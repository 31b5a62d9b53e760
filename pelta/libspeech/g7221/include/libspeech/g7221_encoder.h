// IG7221Encoder: turns 20 ms of 16-bit PCM into one coded G.722.1 frame (the
// 16 kHz mode or the 32 kHz mode). One stream per object; one thread at a time.
#pragma once

#include <libspeech/g7221_format.h>
#include <pelta/base.h>

#include <cstdint>
#include <memory>
#include <span>

namespace libspeech {

class IG7221Encoder : public pelta::IBase {
public:
  // Codes G7221FrameSamples(mode) samples of `pcm` into bits / 8 bytes of
  // `frame`. The frame's 16-bit words are stored low byte first; the first
  // coded bit is the top bit of word 0. The encoder keeps the previous frame
  // as history; a change of mode starts a fresh stream. Returns false, and
  // writes nothing, when the bit count is not supported or either span is
  // too short.
  virtual bool Encode(std::span<const int16_t> pcm, unsigned mode, unsigned bits,
                      std::span<uint8_t> frame) = 0;

  static std::shared_ptr<IG7221Encoder> New();
};

} // namespace libspeech
