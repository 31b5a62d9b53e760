// Sample mixers: the sum less the product, so two loud signals approach full
// scale instead of passing it. Results are held inside the sample range.
#include "pelta/dsp/sample_mix.h"

#include <algorithm>
#include <cstring>

namespace pelta::dsp {

void B16MixTo(const int16_t* src, int16_t* dst, unsigned count) {
  // Byte copies: callers hand in windows of bytes that need not be aligned.
  const auto* s8 = reinterpret_cast<const uint8_t*>(src);
  auto* d8 = reinterpret_cast<uint8_t*>(dst);
  for (unsigned i = 0; i < count; ++i) {
    int16_t s16, d16;
    std::memcpy(&s16, s8 + 2 * i, 2);
    std::memcpy(&d16, d8 + 2 * i, 2);
    const int32_t s = s16, d = d16;
    int32_t m = (s < 0 && d < 0) ? s + d + s * d / 32768 : s + d - s * d / 32767;
    const int16_t out = int16_t(std::clamp(m, -32768, 32767));
    std::memcpy(d8 + 2 * i, &out, 2);
  }
}

void B8MixTo(const uint8_t* src, uint8_t* dst, unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    const int32_t s = src[i], d = dst[i];
    // Two loud samples would pass 255 and wrap to near 0: hold at the top.
    dst[i] = uint8_t(std::clamp(s + d - s * d / 256, 0, 255));
  }
}

} // namespace pelta::dsp
