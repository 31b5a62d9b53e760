// A PCM format (rate, sample width, channels) with its byte/time arithmetic
// and the library's named constants. A plain value: copy freely.
#pragma once

#include <cstdint>

#include "pelta/util/library.h"

namespace pelta {

// The PCM header a wave device is opened with (the fields of the classic
// WAVEFORMATEX, kept so that device code reads the same on every platform).
struct WaveFormatEx {
  static constexpr uint16_t kFormatPcm = 1;
  uint16_t formatTag = 0;
  uint16_t channels = 0;
  uint32_t samplesPerSec = 0;
  uint32_t avgBytesPerSec = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
  uint16_t cbSize = 0;
};

class PELTA_API Format {
public:
  uint32_t sampleRate;
  uint32_t bitsPerSample;
  uint32_t channels;

  // constexpr, so that the named constants are ready before any other
  // file's static initialisers copy them.
  constexpr Format(uint32_t rate = 0, uint32_t bits = 0, uint32_t chans = 0)
      : sampleRate(rate), bitsPerSample(bits), channels(chans) {}
  Format(const Format& other);
  Format& operator=(const Format& other);
  virtual ~Format();

  bool operator==(const Format& other) const;
  bool operator!=(const Format& other) const;

  bool IsValid() const;
  // Bytes per sample frame (all channels).
  uint32_t GetSampleSize() const;
  void ConvertTo(WaveFormatEx& wfx) const;
  // Milliseconds in `bytes`, whole sample frames only; 0 for formats that
  // hold no whole byte per frame or have no rate.
  uint32_t CalcTime(uint32_t bytes) const;
  // Bytes in `ms` milliseconds (saturates instead of wrapping).
  uint32_t CalcSize(uint32_t ms) const;

  static const Format af8k16bmono;
  static const Format af8k8bmono;
  static const Format af8k16bstereo;
  static const Format af8k8bstereo;
  static const Format af16k16bmono;
  static const Format af16k8bmono;
  static const Format af16k16bstereo;
  static const Format af16k8bstereo;
  static const Format af32k16bmono;
  static const Format afnull;
};

} // namespace pelta
