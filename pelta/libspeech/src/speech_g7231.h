// SpeechG7231: G.723.1 at 6.3 kbit/s over the libspeech wrappers; 240-sample
// frames. One stream per object; one thread at a time.
#pragma once

#include <memory>

#include "libspeech/g7231_decoder.h"
#include "libspeech/g7231_encoder.h"
#include "pelta/codec/speech.h"

namespace pelta::codec::impl {

class SpeechG7231 final : public ISpeech {
public:
  explicit SpeechG7231(std::shared_ptr<libspeech::IG7231Encoder> encoder);
  explicit SpeechG7231(std::shared_ptr<libspeech::IG7231Decoder> decoder);

  E_Type GetType() const override { return e_u8k; }
  bool Process(Buffer& in, Buffer& out) override;

private:
  void Encode(Buffer& in, Buffer& out);
  void Decode(Buffer& in, Buffer& out);

  std::shared_ptr<libspeech::IG7231Encoder> m_encoder;
  std::shared_ptr<libspeech::IG7231Decoder> m_decoder;
};

} // namespace pelta::codec::impl
