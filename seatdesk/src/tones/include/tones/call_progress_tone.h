// The seven call-progress tone patterns (dial, busy, ringback and the rest)
// as a tone generator of the audio library, read through its ISource facet.
// Any thread; each call makes a new generator.
#pragma once

#include <memory>

#include "pelta/dsp/dtmf_encoder.h"

// Pattern 0..6 at `sampleRate` with the tone steps at `amplitude`; a pattern
// above 6 gives a generator without tones.
std::shared_ptr<pelta::dsp::IDTMFEncoder> MakeCallProgressTone(unsigned pattern, unsigned sampleRate,
                                                               int amplitude);
