// The G.723.1 decoder wrapper over libavcodec's g723_1 coder.
#include "libspeech/g7231_decoder.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include "av_coder.h"
#include "trace_line.h"

namespace libspeech::impl {

namespace {
constexpr int kOptionPostFilter = 1;
constexpr int kSampleRate = 8000;
constexpr unsigned kMuteFromLost = 3;

// A 6.3 kbit/s frame whose first pitch lag is a forbidden code: G.723.1
// decoders take such a frame as lost and conceal it from the frames before
// (or keep up comfort noise after silence).
constexpr uint8_t kErasedFrame[kG7231MaxFrameBytes] = {
    0xFC, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
};
} // namespace

class G7231Decoder final : public IG7231Decoder, private AvCoder {
public:
  explicit G7231Decoder(int option) : m_option(option) {}

  bool Open() {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_G723_1);
    if (!codec) {
      PELTA_ERR("no G.723.1 decoder in libavcodec");
      return false;
    }
    if (!Alloc(codec))
      return false;
    m_context->sample_rate = kSampleRate;
    av_channel_layout_default(&m_context->ch_layout, 1);
    av_opt_set_int(m_context, "postfilter", (m_option & kOptionPostFilter) ? 1 : 0,
                   AV_OPT_SEARCH_CHILDREN);
    if (int err = avcodec_open2(m_context, codec, nullptr); err < 0) {
      PELTA_ERR("cannot open the G.723.1 decoder, error " << err);
      return false;
    }
    return true;
  }

  bool Decode(std::span<const uint8_t> frame, bool badFrame, std::span<int16_t> pcm) override {
    if (pcm.size() < kG7231FrameSamples)
      return false;
    std::span<const uint8_t> coded(kErasedFrame);
    const bool whole = !frame.empty() && frame.size() >= G7231FrameBytes(frame[0]);
    if (!badFrame && whole)
      coded = frame.first(G7231FrameBytes(frame[0]));
    if (coded.data() == kErasedFrame) {
      if (m_lostInRow < kMuteFromLost)
        ++m_lostInRow;
    } else {
      m_lostInRow = 0;
    }
    const bool decoded = Run(coded, pcm);
    // From the third lost frame in a row the standard mutes the output; the
    // coder underneath mutes only part of its state and then plays loud
    // noise, so the wrapper mutes (the coder still runs to keep its state).
    if (decoded && m_lostInRow < kMuteFromLost)
      return true;
    std::fill_n(pcm.begin(), kG7231FrameSamples, int16_t(0));
    return decoded;
  }

private:
  bool Run(std::span<const uint8_t> coded, std::span<int16_t> pcm) {
    // av_new_packet pads the copy, as the bit reader needs.
    if (av_new_packet(m_packet, int(coded.size())) < 0)
      return false;
    std::memcpy(m_packet->data, coded.data(), coded.size());
    const int sent = avcodec_send_packet(m_context, m_packet);
    av_packet_unref(m_packet);
    if (sent < 0)
      return false;
    bool done = false;
    while (avcodec_receive_frame(m_context, m_frame) == 0) {
      if (!done && m_frame->nb_samples == int(kG7231FrameSamples) &&
          (m_frame->format == AV_SAMPLE_FMT_S16 || m_frame->format == AV_SAMPLE_FMT_S16P)) {
        std::memcpy(pcm.data(), m_frame->data[0], kG7231FrameSamples * sizeof(int16_t));
        done = true;
      }
      av_frame_unref(m_frame);
    }
    return done;
  }

  int m_option;
  unsigned m_lostInRow = 0;
};

} // namespace libspeech::impl

namespace libspeech {

std::shared_ptr<IG7231Decoder> IG7231Decoder::New(bool postFilter) {
  auto decoder = std::make_shared<impl::G7231Decoder>(postFilter ? impl::kOptionPostFilter : 0);
  if (!decoder->Open())
    return nullptr;
  return decoder;
}

} // namespace libspeech
