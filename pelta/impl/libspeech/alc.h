// Automatic level control for 16-bit speech, configured once at creation.
// One thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "pelta/base.h"

namespace libspeech {

class IALC : public pelta::IBase {
public:
  // `maxGainDb`: the most a quiet talker is lifted; `headroomDb`: how far
  // below full scale loud peaks are held. The voice engine uses 6 and 6.
  static std::shared_ptr<IALC> New(double maxGainDb, double headroomDb);

  // Processes bytes / 2 samples from `in` to `out` (the same place is fine;
  // neither needs alignment). A null `in` is silence.
  virtual void Process(const int16_t* in, int16_t* out, unsigned bytes) = 0;
};

} // namespace libspeech
