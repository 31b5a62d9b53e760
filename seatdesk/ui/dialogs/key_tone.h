// Key tones: the short local tone of a keypad key or of a digit typed into
// the dial-out number, a DTMF pair 60 Hz below the one the line would hear,
// played once on the sound player's render device. GUI thread.
#pragma once

#include <cstdint>
#include <memory>

namespace pelta::io {
class ISoundPlay;
class ISource;
} // namespace pelta::io

namespace keytone {

inline constexpr uint32_t kSampleRate = 8000;
inline constexpr uint32_t kDurationMs = 200;
inline constexpr int kAmplitude = 20000;

// The tone of `key` as a source; empty for a character that has none.
std::shared_ptr<pelta::io::ISource> MakeKeyTone(wchar_t key);

// Holds the player of the last tone. Dropping it does not cut the tone short;
// Stop does.
class KeyTonePlayer {
public:
  // Plays the key's tone and keeps its player in place of the last one (which
  // plays on); nothing for a character without a tone.
  void Play(wchar_t key);
  // Ends the kept tone, if any.
  void Stop();
  const std::shared_ptr<pelta::io::ISoundPlay>& Player() const { return m_player; }

private:
  std::shared_ptr<pelta::io::ISoundPlay> m_player;
};

} // namespace keytone
