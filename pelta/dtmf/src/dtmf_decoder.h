// DTMFDecoder: eight fixed-point resonators stepped at 8000 per second, a
// stability count, and the keys it found. One thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "pelta/dsp/dtmf_decoder.h"
#include "pelta/io/render.h"

namespace pelta::dsp::impl {

// The key of a tone mask (bit k for tone k: 697, 770, 852, 941, 1209, 1336,
// 1477, 1633 Hz), or 0 when the mask names no key.
char KeyOfMask(uint32_t mask);

class DTMFDecoder final : public IDTMFDecoder, public io::IRender {
public:
  static constexpr int kTones = 8;
  // Steps (at 8 kHz) a tone pair must stay unchanged before its key counts.
  static constexpr uint32_t kStableSteps = 521;

  explicit DTMFDecoder(uint32_t sampleRate);

  const char* GetDigits() const override { return m_digits.c_str(); }
  void ClearDigits() override { m_digits.clear(); }

  const Format GetFormat() const override { return m_format; }
  // Runs the detector over the window; the window is left as it was.
  bool Write(Buffer& window) override;
  uint32_t GetPosition() const override { return 0; }

private:
  void Step(int16_t sample);

  Format m_format;
  std::string m_digits;
  std::array<int32_t, kTones> m_p{};
  std::array<int32_t, kTones> m_q{};
  std::array<int32_t, kTones> m_h{};
  int32_t m_level = 0;
  uint32_t m_mask = 0;
  uint32_t m_hold = 0;
};

} // namespace pelta::dsp::impl
