// Key tones through the DTMF generator and the sound player.
#include "dialogs/key_tone.h"

#include "pelta/dsp/dtmf_encoder.h"
#include "pelta/io/sound_play.h"
#include "pelta/io/source.h"

namespace keytone {

namespace {
constexpr unsigned kPlays = 1;
constexpr unsigned kNoGapMs = 0;
constexpr wchar_t kLastAscii = 0x7F;
} // namespace

std::shared_ptr<pelta::io::ISource> MakeKeyTone(wchar_t key) {
  // A wide character is never a key, whatever its low byte.
  if (key <= 0 || key > kLastAscii)
    return nullptr;
  auto encoder = pelta::dsp::IDTMFEncoder::New(kSampleRate);
  if (!encoder || !encoder->AddDigit(char(key), kDurationMs, kAmplitude, true))
    return nullptr;
  return std::dynamic_pointer_cast<pelta::io::ISource>(encoder);
}

void KeyTonePlayer::Play(wchar_t key) {
  auto tone = MakeKeyTone(key);
  if (!tone)
    return;
  m_player = pelta::io::ISoundPlay::Play(std::move(tone), kPlays, kNoGapMs);
}

void KeyTonePlayer::Stop() {
  if (m_player)
    m_player->Stop();
}

} // namespace keytone
