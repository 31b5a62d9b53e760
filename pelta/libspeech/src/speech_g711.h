// SpeechG711: G.711 u-law or A-law, one 16-bit sample to one byte and back.
// One stream per object; one thread at a time.
#pragma once

#include <cstdint>

#include "pelta/codec/speech.h"

namespace pelta::codec::impl {

uint8_t LinearToUlaw(int16_t sample);
uint8_t LinearToAlaw(int16_t sample);
int16_t UlawToLinear(uint8_t code);
int16_t AlawToLinear(uint8_t code);

class SpeechG711 final : public ISpeech {
public:
  SpeechG711(E_Type type, bool encoder);

  E_Type GetType() const override { return m_type; }
  bool Process(Buffer& in, Buffer& out) override;

private:
  E_Type m_type;
  uint8_t (*m_encode)(int16_t) = nullptr;
  int16_t (*m_decode)(uint8_t) = nullptr;
};

} // namespace pelta::codec::impl
