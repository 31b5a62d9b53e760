// Peak meter: every other sample, a log scale where full scale reads 100.
#include "tools/signal_level.h"

#include <cmath>
#include <cstdlib>

namespace pelta::tools {

// Get hands back the kept level and raises the request flag; the next Update that sees the flag
// scans every other sample of its window for the largest magnitude, maps it to 0..100 on a log
// scale, merges it with the old level and drops the flag, so Updates without a pending request
// cost one atomic load.
void SignalLevel::Clear() {
  m_requested = 0;
  m_level = 0;
}

unsigned SignalLevel::Get() {
  const unsigned level = m_level.load();
  m_requested = 1;
  return level;
}

void SignalLevel::Update(const uint8_t* data, uint32_t len) {
  if (!m_requested.load())
    return;
  const unsigned old = m_level.load();
  unsigned now = 0;
  const uint32_t bits = m_bits.load();
  if (bits == 16 || bits == 8) {
    const uint32_t sampleBytes = bits / 8;
    if (len < sampleBytes) {
      // A window shorter than one sample keeps the old level.
      now = old; // nothing to measure
    } else {
      int peak = 0;
      if (data) { // a null window is silence
        for (uint32_t i = 0; i + sampleBytes <= len; i += 2 * sampleBytes) {
          const int v = bits == 16 ? int(int16_t(uint16_t(data[i]) | uint16_t(data[i + 1]) << 8))
                                   : int(data[i]) - 127;
          peak = std::max(peak, std::abs(v));
        }
      }
      const double full = bits == 16 ? 32768.0 : 128.0;
      // Full scale gives log10(10) = 1, so 100; a 16-bit peak of 16384 gives 100 * log10(5.5), so
      // 74; silence gives 0.
      now = unsigned(100.0 * std::log10(1.0 + 9.0 * peak / full));
      if (now > 100)
        now = 100;
    }
  }
  // A new level of 20 after 80 becomes 50, while any higher reading replaces the old one outright.
  m_level = now > old ? now : (now + old) / 2;
  m_requested = 0;
}

} // namespace pelta::tools
