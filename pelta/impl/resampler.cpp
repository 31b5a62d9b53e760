// Sample-rate converter over the speexdsp resampler.
#include "pelta/dsp/resampler.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <vector>

namespace pelta::dsp {

IResampler::~IResampler() = default;

namespace impl {

class Resampler : public IResampler {
public:
  // Takes ownership of state, which the destructor releases.
  Resampler(SpeexResamplerState* state, unsigned channels, unsigned quality)
      : m_state(state), m_channels(channels), m_quality(quality) {}
  ~Resampler() override { speex_resampler_destroy(m_state); }

  // Zero rates are refused before speexdsp sees them.
  int SetRate(unsigned inRate, unsigned outRate) override {
    if (inRate == 0 || outRate == 0)
      return RESAMPLER_ERR_INVALID_ARG;
    return speex_resampler_set_rate(m_state, inRate, outRate);
  }

  // Reports whatever rates the state holds and always returns success.
  int GetRate(unsigned& inRate, unsigned& outRate) const override {
    spx_uint32_t in = 0, out = 0;
    speex_resampler_get_rate(m_state, &in, &out);
    inRate = in;
    outRate = out;
    return RESAMPLER_ERR_SUCCESS;
  }

  unsigned GetChannels() const override { return m_channels; }
  unsigned GetQuality() const override { return m_quality; }

  // Samples are interleaved 16-bit, so a frame is 2 bytes per channel. Both windows shrink by the
  // bytes consumed and produced.
  void Process(Buffer& in, Buffer& out) override {
    const uint32_t frameBytes = 2 * m_channels;
    if (out.data) {
      Run(in, out.data, out.len / frameBytes, out);
      return;
    }
    // Output nobody keeps still advances the converter, through scratch room.
    if (m_scratch.empty())
      m_scratch.resize(4096 * frameBytes);
    // Scratch room is 4096 frames, allocated once and reused, and the work runs in scratch-sized
    // parts rounded down to whole frames. For example, stereo with 20000 bytes wanted gives parts
    // of 16384 and 3616 bytes. A part that comes back less than full means input ran out, which
    // ends the loop.
    while (out.len >= frameBytes) {
      Buffer part(m_scratch.data(),
                  std::min<uint32_t>(out.len, uint32_t(m_scratch.size())) / frameBytes * frameBytes);
      const uint32_t room = part.len;
      Run(in, part.data, part.len / frameBytes, part);
      const uint32_t made = room - part.len;
      out.Decrease(made);
      if (made < room)
        break;
    }
  }

private:
  // speexdsp rewrites inLen and outLen with the frames it consumed and produced. The leftover
  // bytes of a partial frame stay in the input window.
  void Run(Buffer& in, uint8_t* out, uint32_t outFrames, Buffer& outWindow) {
    const uint32_t frameBytes = 2 * m_channels;
    spx_uint32_t inLen = in.len / frameBytes;
    spx_uint32_t outLen = outFrames;
    // A null input is silence: speexdsp reads zeros for a null pointer.
    speex_resampler_process_interleaved_int(
        m_state, in.data ? reinterpret_cast<const spx_int16_t*>(in.data) : nullptr, &inLen,
        reinterpret_cast<spx_int16_t*>(out), &outLen);
    in.Decrease(inLen * frameBytes);
    outWindow.Decrease(outLen * frameBytes);
  }

  SpeexResamplerState* m_state;
  unsigned m_channels;
  unsigned m_quality;
  std::vector<uint8_t> m_scratch;
};

} // namespace impl

std::shared_ptr<IResampler> IResampler::New(unsigned channels, unsigned quality) {
  // Quality is held to 10, the highest speexdsp accepts.
  quality = std::min(quality, 10u);
  if (channels == 0)
    return nullptr;
  int err = 0;
  // Starts at a 1:1 ratio; SetRate changes it.
  SpeexResamplerState* state = speex_resampler_init(channels, 1, 1, int(quality), &err);
  if (!state)
    return nullptr;
  return std::make_shared<impl::Resampler>(state, channels, quality);
}

} // namespace pelta::dsp
