// IDTMFEncoder: produces 16-bit mono PCM for a queue of key tones, arbitrary
// two-frequency tones and pauses, read through its ISource facet (reached by
// a dynamic cast). One thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "pelta/base.h"

namespace pelta::dsp {

class PELTA_API IDTMFEncoder : public IBase {
public:
  ~IDTMFEncoder() override;

  // Queues the tone pair of a keypad key ("0".."9", "A".."D" in either case,
  // "*", "#"), both frequencies 60 Hz lower when `lowered`; false for any
  // other character.
  virtual bool AddDigit(char key, uint32_t durationMs, int amplitude, bool lowered) = 0;
  // Queues freq1 + freq2 Hz; an amplitude of 0 queues a pause.
  virtual bool AddTone(uint32_t freq1, uint32_t freq2, uint32_t durationMs, int amplitude) = 0;
  // Drops every queued tone.
  virtual void Clear() = 0;

  // A generator of PCM at `sampleRate`; empty for rates below 20 Hz, which
  // leave no room for a sine table.
  static std::shared_ptr<IDTMFEncoder> New(uint32_t sampleRate);
};

} // namespace pelta::dsp
