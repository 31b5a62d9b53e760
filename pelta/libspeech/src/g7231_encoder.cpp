// The G.723.1 encoder wrapper over libavcodec's g723_1 coder, at 6.3 kbit/s.
#include "libspeech/g7231_encoder.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include "av_coder.h"
#include "trace_line.h"

namespace libspeech::impl {

namespace {
// Bit values of the option word, matching the option values named in the public header.
constexpr int kOptionHighPass = 2;
constexpr int kOptionSilenceCompression = 1;
constexpr int kBitRate = 6300;
constexpr int kSampleRate = 8000;
} // namespace

// Holds one opened libavcodec encoder plus a reusable input frame; New builds it and Open must
// succeed before Encode is called.
class G7231Encoder final : public IG7231Encoder, private AvCoder {
public:
  explicit G7231Encoder(int option) : m_option(option) {}

  // The codec is opened before the frame is set up, so the frame copies the channel layout the
  // context ends up with.
  bool Open() {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_G723_1);
    if (!codec) {
      PELTA_ERR("no G.723.1 encoder in libavcodec");
      return false;
    }
    if (!Alloc(codec))
      return false;
    m_context->sample_rate = kSampleRate;
    m_context->sample_fmt = AV_SAMPLE_FMT_S16;
    m_context->bit_rate = kBitRate;
    av_channel_layout_default(&m_context->ch_layout, 1);
    if (int err = avcodec_open2(m_context, codec, nullptr); err < 0) {
      PELTA_ERR("cannot open the G.723.1 encoder, error " << err);
      return false;
    }
    // The frame's shape and sample buffer are fixed once here; each Encode only refills the
    // samples.
    m_frame->nb_samples = kG7231FrameSamples;
    m_frame->format = AV_SAMPLE_FMT_S16;
    m_frame->sample_rate = kSampleRate;
    if (av_channel_layout_copy(&m_frame->ch_layout, &m_context->ch_layout) < 0 ||
        av_frame_get_buffer(m_frame, 0) < 0)
      return false;
    return true;
  }

  // All checks run before any state changes, so a rejected call leaves the frame timestamps and
  // the coder untouched.
  bool Encode(std::span<const int16_t> pcm, int rate, std::span<uint8_t> frame) override {
    if (rate != kG7231Rate63 || pcm.size() < kG7231FrameSamples || frame.size() < kG7231MaxFrameBytes)
      return false;
    // The coder may still hold a reference to the last frame's samples.
    if (av_frame_make_writable(m_frame) < 0)
      return false;
    std::memcpy(m_frame->data[0], pcm.data(), kG7231FrameSamples * sizeof(int16_t));
    // Timestamps count samples: the first frame gets 0, the next 240, then 480.
    m_frame->pts = m_pts;
    m_pts += kG7231FrameSamples;
    if (avcodec_send_frame(m_context, m_frame) < 0)
      return false;
    bool done = false;
    // Exactly one packet is read per frame, and only a full 24-byte one is copied out; any other
    // outcome returns false and writes nothing.
    if (avcodec_receive_packet(m_context, m_packet) == 0) {
      if (m_packet->size == int(kG7231MaxFrameBytes)) {
        std::memcpy(frame.data(), m_packet->data, kG7231MaxFrameBytes);
        done = true;
      }
      av_packet_unref(m_packet);
    }
    return done;
  }

private:
  int m_option; // libavcodec always filters, so only the value is kept
  int64_t m_pts = 0;
};

} // namespace libspeech::impl

namespace libspeech {

// Silence compression is refused before any libavcodec object exists, so that request costs
// nothing and always gives an empty pointer.
std::shared_ptr<IG7231Encoder> IG7231Encoder::New(bool highPass, bool silenceCompression) {
  const int option = (highPass ? impl::kOptionHighPass : 0) |
                     (silenceCompression ? impl::kOptionSilenceCompression : 0);
  if (option & impl::kOptionSilenceCompression)
    return nullptr;
  auto encoder = std::make_shared<impl::G7231Encoder>(option);
  if (!encoder->Open())
    return nullptr;
  return encoder;
}

} // namespace libspeech
