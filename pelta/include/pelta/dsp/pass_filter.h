// A second-order low-pass or high-pass filter for 8- and 16-bit PCM, keeping
// its state between calls. Not locked: one thread at a time.
#pragma once

#include <memory>

#include "pelta/base.h"
#include "pelta/buffer.h"
#include "pelta/format.h"

namespace pelta::dsp {

class PELTA_API IPassFilter : public IBase {
public:
  // 0 is high-pass; any other value low-pass.
  enum E_Type { e_highPass = 0, e_lowPass = 1 };

  // Empty when the format has no rate or no channels.
  static std::shared_ptr<IPassFilter> New(E_Type kind, const Format& format, unsigned cutoffHz);

  ~IPassFilter() override;
  // Filters whole sample frames in place and advances the window past them;
  // a trailing partial frame stays. A null window feeds silence and
  // discards the result.
  virtual void Process(Buffer& samples) = 0;
  virtual const Format GetFormat() const = 0;
  virtual unsigned GetCutoff() const = 0;
  virtual E_Type GetKind() const = 0;
};

} // namespace pelta::dsp
