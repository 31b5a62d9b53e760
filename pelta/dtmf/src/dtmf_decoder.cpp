// Key detection: every step feeds one sample (taken at 8000 per second,
// whatever the stream's rate) through eight damped resonators; a tone counts
// when its average output beats both a floor and the input's own level.
#include "dtmf_decoder.h"

#include <cstring>

#include "trace_line.h"

namespace pelta::dsp {

IDTMFDecoder::~IDTMFDecoder() = default;

std::shared_ptr<IDTMFDecoder> IDTMFDecoder::New(uint32_t sampleRate) {
  // A rate of 0 would divide by zero on the first write.
  if (sampleRate == 0)
    return nullptr;
  return std::make_shared<impl::DTMFDecoder>(sampleRate);
}

namespace impl {

namespace {
constexpr uint32_t kStepRate = 8000;
// -4096 * cos(2 * pi * f / 8000) for the eight tones.
constexpr int32_t kCoefficient[DTMFDecoder::kTones] = {-3497, -3369, -3212, -3027,
                                                       -2384, -2040, -1635, -1164};
constexpr int64_t kDamping = 4014; // of 4096
constexpr int64_t kUnit = 4096;
constexpr int32_t kLevelAverage = 128;
constexpr int32_t kToneAverage = 64;
constexpr int32_t kToneFloor = 409;

int16_t SampleAt(const uint8_t* data, uint64_t index) {
  int16_t s;
  std::memcpy(&s, data + index * 2, sizeof s);
  return s;
}
} // namespace

char KeyOfMask(uint32_t mask) {
  switch (mask) {
  case 0x11: return '1';
  case 0x12: return '4';
  case 0x14: return '7';
  case 0x18: return '*';
  case 0x21: return '2';
  case 0x22: return '5';
  case 0x24: return '8';
  case 0x28: return '0';
  case 0x41: return '3';
  case 0x42: return '6';
  case 0x44: return '9';
  case 0x48: return '#';
  case 0x81: return 'A';
  case 0x82: return 'B';
  case 0x84: return 'C';
  case 0x88: return 'D';
  }
  return 0;
}

DTMFDecoder::DTMFDecoder(uint32_t sampleRate) : m_format(sampleRate, 16, 1) {}

bool DTMFDecoder::Write(Buffer& window) {
  const uint32_t rate = m_format.sampleRate;
  const uint64_t samples = window.len / 2;
  const uint64_t steps = samples * kStepRate / rate;
  for (uint64_t i = 0; i < steps; ++i)
    Step(window.data ? SampleAt(window.data, i * rate / kStepRate) : int16_t(0));
  return true;
}

void DTMFDecoder::Step(int16_t sample) {
  const int32_t x = sample / 8;
  if (x > 0)
    m_level += (x - m_level) / kLevelAverage;
  else
    m_level -= (m_level + x) / kLevelAverage;

  uint32_t mask = 0;
  for (int k = 0; k < kTones; ++k) {
    // Products in 64 bits; the filter values themselves stay 32-bit.
    const int64_t d = int64_t(x) - m_p[k];
    const int64_t e = d * kDamping / kUnit;
    const int64_t f = (x + e - m_q[k]) * kCoefficient[k] / kUnit;
    m_p[k] = int32_t(m_q[k] + f);
    m_q[k] = int32_t(x + e + f);
    const int64_t g = d - e;
    if (g > 0)
      m_h[k] = int32_t(m_h[k] + (g - m_h[k]) / kToneAverage);
    else
      m_h[k] = int32_t(m_h[k] - (m_h[k] + g) / kToneAverage);
    if (m_h[k] > kToneFloor && m_h[k] > m_level)
      mask |= 1u << k;
  }

  if (mask != m_mask) {
    m_mask = mask;
    m_hold = 0;
    return;
  }
  // Counting stops at the threshold, so a key held for hours still counts once.
  if (m_hold >= kStableSteps)
    return;
  if (++m_hold == kStableSteps) {
    if (char key = KeyOfMask(mask)) {
      m_digits += key;
      PELTA_INFO(3, "dtmf detected '" << key << "' in PCM-16 stream");
    }
  }
}

} // namespace impl
} // namespace pelta::dsp
