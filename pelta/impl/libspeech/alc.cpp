// Automatic level control of our own: a peak follower (fast attack, slow
// release) sets a gain that lifts quiet speech by up to maxGainDb and holds
// loud peaks headroomDb below full scale. Gain moves smoothly so that the
// echo canceller after it sees a slowly varying path; near silence the gain
// drifts back to unity instead of lifting the noise floor.
#include "libspeech/alc.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace libspeech {

namespace impl {

class ALC : public IALC {
public:
  ALC(double maxGainDb, double headroomDb)
      : m_maxGain(std::pow(10.0, std::max(0.0, maxGainDb) / 20.0)),
        m_target(32767.0 * std::pow(10.0, -std::max(0.0, headroomDb) / 20.0)) {}

  void Process(const int16_t* in, int16_t* out, unsigned bytes) override {
    const auto* src = reinterpret_cast<const uint8_t*>(in);
    auto* dst = reinterpret_cast<uint8_t*>(out);
    for (unsigned i = 0; i + 1 < bytes; i += 2) {
      int16_t x = 0;
      if (src)
        std::memcpy(&x, src + i, 2);
      const double mag = std::fabs(double(x));
      m_envelope = mag > m_envelope ? mag : m_envelope * kRelease;
      double wanted = 1.0;
      if (m_envelope > kNoiseFloor)
        wanted = std::clamp(m_target / m_envelope, 0.0, m_maxGain);
      // Falling gain (a loud onset) follows quickly; rising gain slowly.
      m_gain += (wanted - m_gain) * (wanted < m_gain ? kDown : kUp);
      const long y = std::lround(double(x) * m_gain);
      const int16_t s = int16_t(std::clamp<long>(y, -32768, 32767));
      std::memcpy(dst + i, &s, 2);
    }
  }

private:
  static constexpr double kRelease = 0.9997;   // about 0.2 s at 16 kHz
  static constexpr double kNoiseFloor = 100.0; // about -50 dBFS
  static constexpr double kUp = 0.0002;
  static constexpr double kDown = 0.01;

  const double m_maxGain;
  const double m_target;
  double m_envelope = 0.0;
  double m_gain = 1.0;
};

} // namespace impl

std::shared_ptr<IALC> IALC::New(double maxGainDb, double headroomDb) {
  return std::make_shared<impl::ALC>(maxGainDb, headroomDb);
}

} // namespace libspeech
