// A wave format as a RIFF fmt chunk holds it: the classic header and the
// codec's own bytes that follow it. A plain value: copy freely.
#pragma once

#include <cstdint>
#include <vector>

#include "pelta/format.h"

namespace pelta::codec {

struct WaveFormat : WaveFormatEx {
  // The codec's extra bytes; `cbSize` is kept equal to their count.
  std::vector<uint8_t> extra;

  WaveFormat() = default;
  WaveFormat(const WaveFormatEx& header) : WaveFormatEx(header) { cbSize = 0; }

  // The PCM form of a format (tag 1, block align and byte rate filled in).
  static WaveFormat FromPcm(const Format& format) {
    WaveFormatEx header;
    format.ConvertTo(header);
    return WaveFormat(header);
  }

  // The 18-byte header and the extra bytes compared.
  bool operator==(const WaveFormat& o) const {
    return formatTag == o.formatTag && channels == o.channels && samplesPerSec == o.samplesPerSec &&
           avgBytesPerSec == o.avgBytesPerSec && blockAlign == o.blockAlign &&
           bitsPerSample == o.bitsPerSample && cbSize == o.cbSize && extra == o.extra;
  }
  bool operator!=(const WaveFormat& o) const { return !(*this == o); }
};

} // namespace pelta::codec
