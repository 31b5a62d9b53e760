// Sample-rate conversion of interleaved 16-bit audio (speexdsp underneath).
// Not locked: one thread at a time.
#pragma once

#include <memory>

#include "pelta/base.h"
#include "pelta/buffer.h"

namespace pelta::dsp {

class PELTA_API IResampler : public IBase {
public:
  // Quality 0..10 (higher is lowered to 10); both rates start at 1. Empty
  // when `channels` is 0.
  static std::shared_ptr<IResampler> New(unsigned channels, unsigned quality);

  ~IResampler() override;
  // Only the ratio matters (byte counts of the same time span will do).
  // Returns the resampler's result code, 0 on success; a zero rate is refused.
  virtual int SetRate(unsigned inRate, unsigned outRate) = 0;
  virtual int GetRate(unsigned& inRate, unsigned& outRate) const = 0;
  virtual unsigned GetChannels() const = 0;
  virtual unsigned GetQuality() const = 0;
  // Converts what fits: `in` is advanced by the frames consumed, `out` by the
  // frames produced. A null `in` is silence; a null `out` discards.
  virtual void Process(Buffer& in, Buffer& out) = 0;
};

} // namespace pelta::dsp
