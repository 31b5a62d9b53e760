// The plain value types and the interface roots' out-of-line destructors (one
// home for each vtable). Built when the library loads: the format constants.
#include <limits>

#include "pelta/base.h"
#include "pelta/buffer_param.h"
#include "pelta/format.h"
#include "pelta/io/render.h"
#include "pelta/io/source.h"

namespace pelta {

// Defines Format's comparison and byte/time arithmetic, which widens products to 64 bits and
// clamps them at the 32-bit maximum rather than wrapping, the named formats, BufferParam's
// members, and the out-of-line destructors of IBase, ISource and IRender.
IBase::~IBase() = default;

Format::Format(const Format& other) = default;
Format& Format::operator=(const Format& other) = default;
Format::~Format() = default;

// Only the three fields count; two formats with equal rate, width and channels are equal.
bool Format::operator==(const Format& other) const {
  return sampleRate == other.sampleRate && bitsPerSample == other.bitsPerSample &&
         channels == other.channels;
}

bool Format::operator!=(const Format& other) const { return !(*this == other); }

// Checks only for zero fields, not for widths or rates that make sense.
bool Format::IsValid() const { return sampleRate != 0 && bitsPerSample != 0 && channels != 0; }

namespace {
// Whole bytes per sample frame, computed wide so absurd fields cannot wrap.
uint64_t FrameBytes(const Format& f) { return uint64_t(f.channels) * f.bitsPerSample / 8; }

uint32_t Saturate(uint64_t v) {
  return v > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                  : uint32_t(v);
}
} // namespace

uint32_t Format::GetSampleSize() const { return Saturate(FrameBytes(*this)); }

void Format::ConvertTo(WaveFormatEx& wfx) const {
  wfx.formatTag = WaveFormatEx::kFormatPcm;
  wfx.channels = uint16_t(channels);
  wfx.samplesPerSec = sampleRate;
  wfx.bitsPerSample = uint16_t(bitsPerSample);
  // For 16 bits and 2 channels this is 16 * 2 / 8 = 4 bytes.
  wfx.blockAlign = uint16_t(uint64_t(bitsPerSample) * channels / 8);
  // For af8k16bstereo this is 4 * 8000 = 32000 bytes per second.
  wfx.avgBytesPerSec = Saturate(uint64_t(bitsPerSample) * channels / 8 * sampleRate);
  wfx.cbSize = 0;
}

uint32_t Format::CalcTime(uint32_t bytes) const {
  const uint64_t frame = FrameBytes(*this);
  if (frame == 0 || sampleRate == 0)
    return 0;
  // Dividing by the frame size first drops a trailing partial frame: 16001 bytes of 8 kHz 16-bit
  // mono give 8000 frames, so 1000 ms.
  return Saturate(bytes / frame * 1000 / sampleRate);
}

uint32_t Format::CalcSize(uint32_t ms) const {
  // Multiplying before dividing keeps precision: 20 ms of 8 kHz 16-bit mono gives 2 * 8000 * 20 /
  // 1000 = 320 bytes.
  return Saturate(FrameBytes(*this) * sampleRate * ms / 1000);
}

// constinit makes the build fail unless each constant is set at compile time.
constinit const Format Format::af8k16bmono(8000, 16, 1);
constinit const Format Format::af8k8bmono(8000, 8, 1);
constinit const Format Format::af8k16bstereo(8000, 16, 2);
constinit const Format Format::af8k8bstereo(8000, 8, 2);
constinit const Format Format::af16k16bmono(16000, 16, 1);
constinit const Format Format::af16k8bmono(16000, 8, 1);
constinit const Format Format::af16k16bstereo(16000, 16, 2);
constinit const Format Format::af16k8bstereo(16000, 8, 2);
constinit const Format Format::af32k16bmono(32000, 16, 1);
// All zero, so IsValid is false and CalcTime gives 0.
constinit const Format Format::afnull(0, 0, 0);

BufferParam::BufferParam() : bytesPerBuffer(0), bufferCount(0) {}
BufferParam::BufferParam(uint32_t bytes, uint32_t count) : bytesPerBuffer(bytes), bufferCount(count) {}
BufferParam::BufferParam(const BufferParam& other) = default;
BufferParam& BufferParam::operator=(const BufferParam& other) = default;
BufferParam::~BufferParam() = default;

namespace io {
ISource::~ISource() = default;
IRender::~IRender() = default;
} // namespace io

} // namespace pelta
