// CallTonePlayer: the call bar's tones (call-progress patterns at 8 kHz) on
// the tone device, one at a time; the sound player's one plays them through
// the audio library. GUI thread.
#pragma once

#include <memory>
#include <string>

namespace ui {

enum CallTone : unsigned {
  e_toneOffered = 1, // repeated while an incoming call is offered
  e_toneConnected = 2,
  e_toneEnded = 3,
  e_toneAlerting = 5,
};
inline constexpr unsigned kOfferedTonePlays = 999;
inline constexpr unsigned kOfferedToneGapMs = 4000;
inline constexpr unsigned kToneRate = 8000;
inline constexpr int kToneAmplitude = 6000;

class CallTonePlayer {
public:
  // Through the audio library's sound player.
  static std::unique_ptr<CallTonePlayer> NewSoundPlayer();

  virtual ~CallTonePlayer() = default;
  // Stops the one playing.
  virtual void Stop() = 0;
  // Stops the one playing, then plays `tone` (the offered one repeated);
  // false when the device refused it.
  virtual bool Play(CallTone tone) = 0;
  // The playback device for tones from now on ("" the preferred one).
  virtual void SetDevice(const std::string& name) = 0;
};

} // namespace ui
