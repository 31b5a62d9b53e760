// phone::IVoiceChannel: the audio side of a phone's call.
#pragma once

#include "pelta/base.h"

namespace phone {

class IVoiceChannel : public pelta::IBase {
public:
  // Stops the call's audio; 1.
  virtual int Stop() = 0;
  // 1 while the sound device is open.
  virtual int IsRunning() const = 0;
  // The voice engine's switches: 4 echo cancellation, 1 noise suppression,
  // 2 gain control.
  virtual unsigned GetProcessingFlags() const = 0;
  virtual void SetProcessingFlags(unsigned flags) = 0;
};

} // namespace phone
