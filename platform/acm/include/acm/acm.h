// Wave-format conversion streams in place of the audio compression manager:
// drivers that convert between wave formats, a process-wide driver list, and
// the open and format-suggest calls over it. The list is locked; a converter
// is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace acm {

inline constexpr uint16_t kTagPcm = 1;
inline constexpr uint16_t kTagALaw = 6;
inline constexpr uint16_t kTagMuLaw = 7;
inline constexpr uint16_t kTagMpegLayer3 = 0x55;

// Result codes, numbered as the classic multimedia and conversion errors.
enum Result : int {
  kOk = 0,
  kError = 1,
  kInvalidHandle = 5,
  kNoMemory = 7,
  kInvalidParam = 11,
  kNotPossible = 512,
};

// A wave format as a RIFF fmt chunk holds it: the classic 18-byte header and
// the codec's own bytes after it (`extra.size()` is the header's extra size).
struct WaveFormat {
  uint16_t formatTag = 0;
  uint16_t channels = 0;
  uint32_t samplesPerSec = 0;
  uint32_t avgBytesPerSec = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
  std::vector<uint8_t> extra;

  bool operator==(const WaveFormat&) const = default;
  // Linear PCM with its block align and byte rate filled in.
  static WaveFormat Pcm(uint32_t rate, uint16_t bits, uint16_t channels);
};

// One open conversion from a source format to a destination format. It
// converts whole source blocks and may keep state (filters, a decoder)
// between calls, so a stream is fed in order.
class Converter {
public:
  virtual ~Converter();
  // An upper bound of the destination bytes that `sourceBytes` more source
  // bytes can produce, counting what the converter still holds.
  virtual int Size(uint32_t sourceBytes, uint32_t& destinationBytes) = 0;
  // Converts from `src` into `dst`; `used` and `produced` say how much of
  // each was taken. Input that does not fit the output stays unused.
  virtual int Convert(const uint8_t* src, uint32_t srcLen, uint32_t& used, uint8_t* dst,
                      uint32_t dstLen, uint32_t& produced) = 0;
};

// A conversion driver: the formats it converts between and the PCM form it
// decodes a format to.
class Driver {
public:
  virtual ~Driver();
  // A converter, or null when this driver cannot convert src to dst.
  virtual std::unique_ptr<Converter> Open(const WaveFormat& src, const WaveFormat& dst) = 0;
  // The PCM format this driver would decode `format` to, or encode it from.
  virtual bool SuggestPcm(const WaveFormat& format, WaveFormat& pcm) const = 0;
};

// Adds a driver to the process-wide list (after the built-in PCM and MP3
// drivers). Any thread.
void AddDriver(std::shared_ptr<Driver> driver);

// Opens a converter from src to dst with `driver`, or with the first driver
// of the list that can when `driver` is null. kNotPossible when none can,
// kInvalidParam for a format without block align or channels.
int StreamOpen(std::unique_ptr<Converter>& stream, Driver* driver, const WaveFormat& src,
               const WaveFormat& dst);
// The PCM format `driver` (any driver when null) suggests for `format`.
int FormatSuggestPcm(Driver* driver, const WaveFormat& format, WaveFormat& pcm);

} // namespace acm
