// The voice engine: level control, noise suppression, gain control,
// dereverberation and echo cancellation for a call's microphone signal, one
// frame at a time against the far-end signal just played. Used by the
// capture thread only; no lock of its own.
#pragma once

#include <cstdint>
#include <memory>

#include "pelta/base.h"
#include "pelta/buffer.h"
#include "pelta/format.h"

namespace pelta::dsp {

class PELTA_API IMelisma : public IBase {
public:
  // Flag bits.
  static constexpr unsigned kNoiseSuppress = 1; // -25 dB
  static constexpr unsigned kAutoGain = 2;      // preprocessor gain control
  static constexpr unsigned kEchoCancel = 4;    // 250 ms tail

  // Rates above this are none a call uses; the engine refuses them.
  static constexpr unsigned kMaxSampleRate = 192000;
  static constexpr bool AcceptsRate(unsigned sampleRate) {
    return sampleRate != 0 && sampleRate <= kMaxSampleRate;
  }

  // 16-bit mono at `sampleRate`; empty for a rate AcceptsRate refuses.
  static std::shared_ptr<IMelisma> New(unsigned sampleRate);

  ~IMelisma() override;
  virtual unsigned GetFlags() const = 0;
  virtual void SetFlags(unsigned flags) = 0;
  // Replaces the microphone window in place with processed audio of the same
  // length (one frame later: the engine's latency) and advances it.
  // `farEnd` holds the window's length of the signal played, or is null for
  // silence. A null window feeds silence and discards the output.
  virtual void Process(Buffer& mic, const uint8_t* farEnd) = 0;
  // Restarts echo cancellation with a silent far end.
  virtual void ResetEcho() = 0;
  virtual const Format GetFormat() const = 0;
};

} // namespace pelta::dsp
