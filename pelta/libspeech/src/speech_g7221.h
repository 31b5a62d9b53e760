// SpeechG7221: G.722.1 at 24 kbit/s (type 80, 16 kHz) or its 32 kHz mode
// (type 81), each coded frame carried as a record of one length byte and the
// frame. One stream per object; one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "libspeech/g7221_decoder.h"
#include "libspeech/g7221_encoder.h"
#include "pelta/codec/speech.h"

namespace pelta::codec::impl {

class SpeechG7221 final : public ISpeech {
public:
  static constexpr uint32_t kBitRate = 24000;
  static constexpr uint32_t kFrameBits = kBitRate / 50;
  static constexpr uint32_t kFrameBytes = kFrameBits / 8;
  // What a record of length 0 decodes as.
  static const uint8_t kSilenceFrame[kFrameBytes];

  SpeechG7221(E_Type type, std::shared_ptr<libspeech::IG7221Encoder> encoder);
  SpeechG7221(E_Type type, std::shared_ptr<libspeech::IG7221Decoder> decoder);

  E_Type GetType() const override { return m_type; }
  bool Process(Buffer& in, Buffer& out) override;

private:
  void Encode(Buffer& in, Buffer& out);
  void Decode(Buffer& in, Buffer& out);

  E_Type m_type;
  unsigned m_mode;
  uint32_t m_samples; // per frame
  std::shared_ptr<libspeech::IG7221Encoder> m_encoder;
  std::shared_ptr<libspeech::IG7221Decoder> m_decoder;
};

} // namespace pelta::codec::impl
