// The libavcodec objects a G.723.1 coder owns.
#include "av_coder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace libspeech::impl {

// Each free call takes the pointer's address, so the destructor also copes with an Alloc that
// failed partway and left some members null.
AvCoder::~AvCoder() {
  av_packet_free(&m_packet);
  av_frame_free(&m_frame);
  avcodec_free_context(&m_context);
}

// All three allocations are attempted even when an earlier one fails; whatever was made is
// released by the destructor.
bool AvCoder::Alloc(const AVCodec* codec) {
  m_context = avcodec_alloc_context3(codec);
  m_frame = av_frame_alloc();
  m_packet = av_packet_alloc();
  return m_context && m_frame && m_packet;
}

} // namespace libspeech::impl
