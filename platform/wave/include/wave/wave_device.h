// An open wave device: buffers are prepared, queued and handed back through the
// callback given at open. Every call may come from any thread; the callback is
// never made while the device holds its own lock, so it may call back in.
#pragma once

#include <cstdint>

#include "wave/wave_types.h"

namespace wave {

class Device {
public:
  virtual ~Device() = default; // closes, handing nothing back

  virtual int Prepare(WaveHdr* header) = 0;
  // kStillPlaying while the buffer is queued.
  virtual int Unprepare(WaveHdr* header) = 0;
  // Capture: an empty buffer to fill. Playback: a full buffer to play.
  // Never allocates once the buffer is prepared.
  virtual int AddBuffer(WaveHdr* header) = 0;
  // Capture: starts recording. Playback: resumes after Stop.
  virtual int Start() = 0;
  // Capture: stops, handing back a partly filled buffer. Playback: pauses.
  virtual int Stop() = 0;
  // Stops and hands back every queued buffer; the position restarts at 0.
  virtual int Reset() = 0;
  // kStillPlaying while buffers are queued.
  virtual int Close() = 0;
  // Bytes played or recorded since open or the last Reset.
  virtual int GetPosition(uint64_t& bytes) = 0;
};

} // namespace wave
