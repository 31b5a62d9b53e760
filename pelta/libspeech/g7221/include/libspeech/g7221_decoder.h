// IG7221Decoder: turns one coded G.722.1 frame back into 20 ms of 16-bit PCM,
// concealing lost or damaged frames. One stream per object; one thread at a time.
#pragma once

#include <libspeech/g7221_format.h>
#include <pelta/base.h>

#include <cstdint>
#include <memory>
#include <span>

namespace libspeech {

// What Decode found; 0 means the frame decoded cleanly. Any other value
// means the output was concealed from the frames before.
enum G7221DecodeResult : unsigned {
  e_g7221_ok = 0,
  e_g7221_fillBit = 1,    // a padding bit after the data was 0
  e_g7221_overrun = 2,    // the data ran past the frame although a cheaper rate setting was left
  e_g7221_powerRange = 4, // a region's power index is out of range
  e_g7221_erased = 8,     // the caller said the frame was lost
  e_g7221_badSize = 16,   // odd bytes, a bit count the codec does not code, or fewer bytes than bits
  e_g7221_noRoom = 32,    // pcm is shorter than a frame: nothing written, state untouched
};

class IG7221Decoder : public pelta::IBase {
public:
  // Decodes the first `bits` bits of `frame` (byte order as the encoder
  // writes it) into G7221FrameSamples(mode) samples of `pcm`. With `erased`
  // set, or when the frame cannot be read whole (e_g7221_badSize), no byte
  // of `frame` is read and the frame is concealed: the first lost frame
  // repeats the last good spectrum, later ones fade to silence. A frame
  // that fails the decoder's own checks is concealed the same way. Output
  // frame k rebuilds input frame k-1 (one frame of delay). A change of mode
  // starts a fresh stream. Returns the G7221DecodeResult bits.
  virtual unsigned Decode(std::span<const uint8_t> frame, unsigned mode, unsigned bits,
                          std::span<int16_t> pcm, bool erased) = 0;

  static std::shared_ptr<IG7221Decoder> New();
};

} // namespace libspeech
