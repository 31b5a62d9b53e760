// Tone steps of each pattern, queued in order on a new generator. A step
// with both frequencies 0 is a pause; pattern 2's pause carries the amplitude
// but stays silent, as a zero frequency contributes nothing.
#include "tones/call_progress_tone.h"

#include <initializer_list>

namespace {

struct Step {
  unsigned freq1;
  unsigned freq2;
  unsigned ms;
  bool toneAmplitude; // pauses are queued with amplitude 0 unless set
};

void AddSteps(pelta::dsp::IDTMFEncoder& tone, std::initializer_list<Step> steps, int amplitude) {
  for (const Step& s : steps)
    tone.AddTone(s.freq1, s.freq2, s.ms, s.toneAmplitude ? amplitude : 0);
}

} // namespace

std::shared_ptr<pelta::dsp::IDTMFEncoder> MakeCallProgressTone(unsigned pattern, unsigned sampleRate,
                                                               int amplitude) {
  auto tone = pelta::dsp::IDTMFEncoder::New(sampleRate);
  if (!tone)
    return tone;
  switch (pattern) {
  case 0:
    AddSteps(*tone, {{480, 620, 500, true}, {0, 0, 500, false}}, amplitude);
    break;
  case 1:
    for (int i = 0; i < 9; ++i)
      AddSteps(*tone, {{1000, 600, 100, true}, {800, 500, 100, true}}, amplitude);
    break;
  case 2:
    AddSteps(*tone, {{900, 0, 300, true}, {0, 0, 100, true}, {900, 0, 100, true}}, amplitude);
    break;
  case 3:
    AddSteps(*tone,
             {{600, 500, 100, true}, {0, 0, 100, false}, {600, 500, 100, true}, {0, 0, 100, false},
              {600, 500, 100, true}},
             amplitude);
    break;
  case 4:
    AddSteps(*tone, {{440, 480, 2000, true}, {0, 0, 4000, false}}, amplitude);
    break;
  case 5:
    AddSteps(*tone, {{350, 440, 1000, true}}, amplitude);
    break;
  case 6:
    AddSteps(*tone,
             {{700, 600, 500, true}, {0, 0, 100, false}, {700, 600, 50, true}, {0, 0, 100, false},
              {700, 600, 100, true}, {0, 0, 100, false}, {700, 600, 100, true}},
             amplitude);
    break;
  default:
    break;
  }
  return tone;
}
