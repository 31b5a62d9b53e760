// Biquad low-pass and high-pass filters (quality factor 1) for 8- and 16-bit
// PCM, one state per channel.
#include "pelta/dsp/pass_filter.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "trace_line.h"

namespace pelta::dsp {

IPassFilter::~IPassFilter() = default;

namespace impl {

class PassFilter : public IPassFilter {
public:
  // Coefficients follow the biquad cookbook form with alpha = sin(w0) / 2, i.e. quality factor 1,
  // all divided by a0. For example, 1000 Hz at 8000 Hz gives w0 = pi/4 and low-pass b0 = b2 ≈
  // 0.108, b1 ≈ 0.216, a1 ≈ -1.045, a2 ≈ 0.478, whose gain at DC works out to exactly 1.
  PassFilter(E_Type kind, const Format& format, unsigned cutoffHz)
      : m_format(format), m_kind(kind), m_cutoff(cutoffHz), m_x1(format.channels),
        m_x2(format.channels), m_y1(format.channels), m_y2(format.channels) {
    const double w0 = 2.0 * M_PI * cutoffHz / format.sampleRate;
    const double c = std::cos(w0);
    const double s = std::sin(w0);
    const double a0 = 1.0 + s / 2.0;
    // Any kind other than e_highPass gets the low-pass coefficients.
    if (kind != e_highPass) {
      m_b0 = m_b2 = (1.0 - c) / 2.0 / a0;
      m_b1 = (1.0 - c) / a0;
    } else {
      m_b0 = m_b2 = (1.0 + c) / 2.0 / a0;
      m_b1 = -(1.0 + c) / a0;
    }
    m_a1 = -2.0 * c / a0;
    m_a2 = (1.0 - s / 2.0) / a0;
  }

  // Only whole frames are filtered, and a trailing partial frame stays in the window. A null
  // window still runs the filter on zeros, which advances each channel's history.
  void Process(Buffer& samples) override {
    const uint32_t channels = m_format.channels;
    const uint32_t bits = m_format.bitsPerSample;
    if (bits != 16 && bits != 8) {
      PELTA_WARN("unsupported bit per sample(" << bits << ")");
      return;
    }
    const uint32_t sampleBytes = bits / 8;
    const uint32_t frames = samples.len / (sampleBytes * channels);
    uint8_t* p = samples.data;
    for (uint32_t f = 0; f < frames; ++f) {
      for (uint32_t ch = 0; ch < channels; ++ch) {
        int32_t x = 0; // a null window is silence
        if (p)
          x = bits == 16 ? int32_t(int16_t(uint16_t(p[0]) | uint16_t(p[1]) << 8)) : int32_t(p[0]) - 127;
        int32_t y = Step(ch, x);
        if (bits == 16)
          y = std::clamp(y, -32767, 32767);
        else
          y = std::clamp(y, -127, 127);
        // History is shifted after clamping, so the feedback terms use the clamped output that was
        // stored.
        m_x2[ch] = m_x1[ch];
        m_x1[ch] = x;
        m_y2[ch] = m_y1[ch];
        m_y1[ch] = y;
        if (p) {
          if (bits == 16) {
            p[0] = uint8_t(uint16_t(y) & 0xFF);
            p[1] = uint8_t(uint16_t(y) >> 8);
          } else {
            p[0] = uint8_t(y + 127);
          }
          p += sampleBytes;
        }
      }
    }
    // Consumes exactly the bytes of the whole frames filtered.
    samples.Decrease(frames * sampleBytes * channels);
  }

  const Format GetFormat() const override { return m_format; }
  unsigned GetCutoff() const override { return m_cutoff; }
  E_Type GetKind() const override { return m_kind; }

private:
  int32_t Step(uint32_t ch, int32_t x) const {
    const double y = m_b0 * x + m_b1 * m_x1[ch] + m_b2 * m_x2[ch] - m_a1 * m_y1[ch] - m_a2 * m_y2[ch];
    // Truncation toward zero; far out-of-range values are held before the cast.
    return int32_t(std::clamp(y, -1e9, 1e9));
  }

  Format m_format;
  E_Type m_kind;
  unsigned m_cutoff;
  double m_b0, m_b1, m_b2, m_a1, m_a2;
  std::vector<int32_t> m_x1, m_x2, m_y1, m_y2;
};

} // namespace impl

// A zero rate would divide by zero in w0 and zero channels would divide by zero in the frame
// count, so both are refused.
std::shared_ptr<IPassFilter> IPassFilter::New(E_Type kind, const Format& format, unsigned cutoffHz) {
  if (format.sampleRate == 0 || format.channels == 0)
    return nullptr;
  return std::make_shared<impl::PassFilter>(kind, format, cutoffHz);
}

} // namespace pelta::dsp
