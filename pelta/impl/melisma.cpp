// The voice engine over the speexdsp preprocessor and echo canceller. Audio
// moves through three byte queues in frames of N samples (a power of two for
// the transforms); the output queue starts with one silent frame, the
// engine's fixed latency, and the first ten processed frames fade in.
#include "pelta/dsp/melisma.h"

#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <algorithm>
#include <cstring>

#include "libspeech/alc.h"
#include "pelta/util/pipe_buffer.h"

namespace pelta::dsp {

IMelisma::~IMelisma() = default;

namespace impl {

namespace {

constexpr int kNoiseSuppressDb = -25;
constexpr int kEchoSuppressDb = -40;
constexpr int kEchoSuppressActiveDb = -15;
constexpr unsigned kEchoTailMs = 250;
constexpr int kFadeFrames = 10;

// Samples per processing frame: the smallest power of two above 10 ms.
uint32_t FrameSamples(uint32_t sampleRate) {
  const uint64_t n = (uint64_t(sampleRate) * 2 * 20 / 1000) / 2 / 2;
  if (n == 0)
    return 1;
  uint32_t size = 1;
  while (size <= n)
    size <<= 1;
  return size;
}

} // namespace

class Melisma : public IMelisma {
public:
  explicit Melisma(uint32_t sampleRate)
      : m_format(sampleRate, 16, 1), m_frame(FrameSamples(sampleRate)),
        m_mic(util::IPipeBuffer::New()), m_far(util::IPipeBuffer::New()),
        m_out(util::IPipeBuffer::New()), m_alc(libspeech::IALC::New(6.0, 6.0)) {
    m_pre = speex_preprocess_state_init(int(m_frame), int(sampleRate));
    int on = 1;
    speex_preprocess_ctl(m_pre, SPEEX_PREPROCESS_SET_DEREVERB, &on);
    int level = 0;
    speex_preprocess_ctl(m_pre, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &level);
    Buffer latency(nullptr, FrameBytes());
    m_out->Write(latency);
  }

  ~Melisma() override {
    DropEcho();
    speex_preprocess_state_destroy(m_pre);
  }

  unsigned GetFlags() const override { return m_flags; }

  void SetFlags(unsigned flags) override {
    m_flags = flags;
    int suppress = (flags & kNoiseSuppress) ? kNoiseSuppressDb : 0;
    speex_preprocess_ctl(m_pre, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &suppress);
    int agc = (flags & kAutoGain) ? 1 : 0;
    speex_preprocess_ctl(m_pre, SPEEX_PREPROCESS_SET_AGC, &agc);
    if (flags & kEchoCancel) {
      if (m_echo)
        return;
      const int tail = int(uint64_t(m_format.sampleRate) * kEchoTailMs / 1000);
      m_echo = speex_echo_state_init(int(m_frame), tail);
      int rate = int(m_format.sampleRate);
      speex_echo_ctl(m_echo, SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
      speex_preprocess_ctl(m_pre, SPEEX_PREPROCESS_SET_ECHO_STATE, m_echo);
      int echoSuppress = kEchoSuppressDb;
      speex_preprocess_ctl(m_pre, SPEEX_PREPROCESS_SET_ECHO_SUPPRESS, &echoSuppress);
      int echoActive = kEchoSuppressActiveDb;
      speex_preprocess_ctl(m_pre, SPEEX_PREPROCESS_SET_ECHO_SUPPRESS_ACTIVE, &echoActive);
      SilenceFarEnd();
    } else {
      DropEcho();
    }
  }

  void Process(Buffer& mic, const uint8_t* farEnd) override {
    // Whole samples only; an odd trailing byte is left in the window.
    const uint32_t bytes = mic.len & ~1u;
    const uint32_t frameBytes = FrameBytes();

    const uint32_t held = m_mic->GetSize();
    m_mic->SetSize(held + bytes);
    m_alc->Process(reinterpret_cast<const int16_t*>(mic.data),
                   reinterpret_cast<int16_t*>(m_mic->GetData() + held), bytes);

    if (m_echo) {
      Buffer far(const_cast<uint8_t*>(farEnd), bytes); // only read from
      m_far->Write(far);
      while (m_mic->GetSize() > frameBytes && m_far->GetSize() >= frameBytes) {
        const uint32_t at = m_out->GetSize();
        m_out->SetSize(at + frameBytes);
        auto* out = reinterpret_cast<spx_int16_t*>(m_out->GetData() + at);
        speex_echo_cancellation(m_echo, reinterpret_cast<const spx_int16_t*>(m_mic->GetData()),
                                reinterpret_cast<const spx_int16_t*>(m_far->GetData()), out);
        Buffer drop(nullptr, frameBytes);
        m_mic->Read(drop);
        drop = Buffer(nullptr, frameBytes);
        m_far->Read(drop);
        speex_preprocess_run(m_pre, out);
        FadeIn(out);
      }
    } else {
      while (m_mic->GetSize() > frameBytes) {
        auto* frame = reinterpret_cast<spx_int16_t*>(m_mic->GetData());
        speex_preprocess_run(m_pre, frame);
        FadeIn(frame);
        Buffer take(m_mic->GetData(), frameBytes);
        m_out->Write(take);
        Buffer drop(nullptr, frameBytes);
        m_mic->Read(drop);
      }
    }

    Buffer window(mic.data, std::min(m_out->GetSize(), bytes));
    const uint32_t moved = window.len;
    m_out->Read(window);
    mic.Decrease(moved);
  }

  void ResetEcho() override {
    if (!m_echo)
      return;
    speex_echo_state_reset(m_echo);
    SilenceFarEnd();
  }

  const Format GetFormat() const override { return m_format; }

private:
  uint32_t FrameBytes() const { return 2 * m_frame; }

  // The far end restarts as silence as long as the microphone backlog, so the
  // two input queues stay aligned.
  void SilenceFarEnd() {
    m_far->Clear();
    Buffer zeros(nullptr, m_mic->GetSize());
    m_far->Write(zeros);
  }

  void DropEcho() {
    if (!m_echo)
      return;
    speex_preprocess_ctl(m_pre, SPEEX_PREPROCESS_SET_ECHO_STATE, nullptr);
    speex_echo_state_destroy(m_echo);
    m_echo = nullptr;
  }

  void FadeIn(spx_int16_t* frame) {
    if (m_fade <= 0)
      return;
    const double scale = double(kFadeFrames - m_fade) / kFadeFrames;
    for (uint32_t i = 0; i < m_frame; ++i)
      frame[i] = spx_int16_t(frame[i] * scale);
    --m_fade;
  }

  const Format m_format;
  const uint32_t m_frame;
  unsigned m_flags = 0;
  SpeexPreprocessState* m_pre = nullptr;
  SpeexEchoState* m_echo = nullptr;
  std::shared_ptr<util::IPipeBuffer> m_mic;
  std::shared_ptr<util::IPipeBuffer> m_far;
  std::shared_ptr<util::IPipeBuffer> m_out;
  int m_fade = kFadeFrames;
  std::shared_ptr<libspeech::IALC> m_alc;
};

} // namespace impl

std::shared_ptr<IMelisma> IMelisma::New(unsigned sampleRate) {
  // No rate, or one no call uses: nothing to frame by.
  if (!AcceptsRate(sampleRate))
    return nullptr;
  return std::make_shared<impl::Melisma>(sampleRate);
}

} // namespace pelta::dsp
