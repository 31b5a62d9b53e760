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
      : m_maxGain(float(std::pow(10.0, std::max(0.0, maxGainDb) / 20.0))),
        m_target(float(32767.0 * std::pow(10.0, -std::max(0.0, headroomDb) / 20.0))) {}

  void Process(const int16_t* in, int16_t* out, unsigned bytes) override {
    const auto* src = reinterpret_cast<const uint8_t*>(in);
    auto* dst = reinterpret_cast<uint8_t*>(out);
    const unsigned samples = bytes / 2;
    // Aligned samples a block at a time keep the loop free of byte copies,
    // and float with lrintf keeps it free of double conversions and calls.
    int16_t block[kBlockSamples];
    for (unsigned done = 0; done < samples;) {
      const unsigned n = std::min(kBlockSamples, samples - done);
      if (src)
        std::memcpy(block, src + 2 * done, 2 * n);
      else
        std::memset(block, 0, 2 * n);
      float envelope = m_envelope, gain = m_gain;
      for (unsigned i = 0; i < n; ++i) {
        const float x = block[i];
        const float mag = std::fabs(x);
        envelope = mag > envelope ? mag : envelope * kRelease;
        float wanted = 1.0f;
        if (envelope > kNoiseFloor)
          wanted = std::min(m_target / envelope, m_maxGain);
        // Falling gain (a loud onset) follows quickly; rising gain slowly.
        gain += (wanted - gain) * (wanted < gain ? kDown : kUp);
        block[i] = int16_t(std::clamp<long>(std::lrintf(x * gain), -32768, 32767));
      }
      m_envelope = envelope;
      m_gain = gain;
      std::memcpy(dst + 2 * done, block, 2 * n);
      done += n;
    }
  }

private:
  static constexpr unsigned kBlockSamples = 160; // 10 ms at 16 kHz
  static constexpr float kRelease = 0.9997f;     // about 0.2 s at 16 kHz
  static constexpr float kNoiseFloor = 100.0f;   // about -50 dBFS
  static constexpr float kUp = 0.0002f;
  static constexpr float kDown = 0.01f;

  const float m_maxGain;
  const float m_target;
  float m_envelope = 0.0f;
  float m_gain = 1.0f;
};

} // namespace impl

std::shared_ptr<IALC> IALC::New(double maxGainDb, double headroomDb) {
  return std::make_shared<impl::ALC>(maxGainDb, headroomDb);
}

} // namespace libspeech
