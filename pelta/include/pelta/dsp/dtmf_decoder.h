// IDTMFDecoder: listens to 16-bit mono PCM (through its IRender facet, reached
// by a dynamic cast) and collects the telephone keys it hears. One thread at
// a time.
#pragma once

#include <cstdint>
#include <memory>

#include "pelta/base.h"

namespace pelta::dsp {

class PELTA_API IDTMFDecoder : public IBase {
public:
  ~IDTMFDecoder() override;

  // Every key detected so far, in order ("" when none).
  virtual const char* GetDigits() const = 0;
  // Forgets the collected keys; the detector's filters keep running.
  virtual void ClearDigits() = 0;

  // A detector for PCM at `sampleRate`; empty for a rate of 0.
  static std::shared_ptr<IDTMFDecoder> New(uint32_t sampleRate);
};

} // namespace pelta::dsp
