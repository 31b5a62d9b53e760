// The call tones through the audio library's sound player.
#include "pages/call_tone_player.h"

#include "pelta/dsp/dtmf_encoder.h"
#include "pelta/io/sound_play.h"
#include "pelta/io/source.h"
#include "tones/call_progress_tone.h"

namespace ui {

namespace {

// Holds at most one player; Play stops and drops the current one first, so tones never overlap.
class SoundCallTones : public CallTonePlayer {
public:
  ~SoundCallTones() override { Stop(); }

  void Stop() override {
    if (m_player)
      m_player->Stop();
    m_player.reset();
  }

  bool Play(CallTone tone) override {
    Stop();
    // When the generated tone does not cast to a source the sound player takes, Play returns false
    // and nothing plays.
    auto source = std::dynamic_pointer_cast<pelta::io::ISource>(MakeCallProgressTone(tone, kToneRate, kToneAmplitude));
    if (!source)
      return false;
    const bool repeated = tone == e_toneOffered;
    // Only the offered tone repeats: 999 plays with a 4000 ms gap between them. Every other tone
    // plays once with no gap.
    m_player = pelta::io::ISoundPlay::Play(source, repeated ? kOfferedTonePlays : 1, repeated ? kOfferedToneGapMs : 0);
    return m_player != nullptr;
  }

  void SetDevice(const std::string& name) override { pelta::io::ISoundPlay::SetRenderDevice(name); }

private:
  std::shared_ptr<pelta::io::ISoundPlay> m_player;
};

} // namespace

std::unique_ptr<CallTonePlayer> CallTonePlayer::NewSoundPlayer() { return std::make_unique<SoundCallTones>(); }

} // namespace ui
