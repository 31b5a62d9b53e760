// IACM: converts a byte stream from one wave format to another (PCM width,
// channels and rate, G.711, MP3 decoding), chaining conversions through PCM
// when one step cannot do it. One thread at a time.
#pragma once

#include <memory>

#include "pelta/base.h"
#include "pelta/buffer.h"
#include "pelta/codec/wave_format.h"

namespace pelta::codec {

// Picks a conversion driver; null lets the converter choose.
using ACMDriver = void*;

class PELTA_API IACM : public IBase {
public:
  static std::shared_ptr<IACM> New();

  ~IACM() override;
  // Closes, then opens a direct conversion or a chain through PCM; false,
  // with everything closed, when no conversion exists.
  virtual bool Open(const WaveFormat& src, const WaveFormat& dst, ACMDriver driver1 = nullptr,
                    ACMDriver driver2 = nullptr) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // Queues the whole window for conversion; false when closed.
  virtual bool Write(Buffer& in) = 0;
  // Converts what is queued and moves converted bytes into the window,
  // advancing it; false when closed or when a conversion fails.
  virtual bool Read(Buffer& out) = 0;
};

} // namespace pelta::codec
