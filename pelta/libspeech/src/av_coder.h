// AvCoder: the libavcodec context, frame and packet a G.723.1 coder owns and
// frees together. Used on its coder's thread only.
#pragma once

struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace libspeech::impl {

class AvCoder {
protected:
  AvCoder() = default;
  ~AvCoder();
  AvCoder(const AvCoder&) = delete;
  AvCoder& operator=(const AvCoder&) = delete;

  // A context for `codec`, a frame and a packet; false when any is missing.
  bool Alloc(const AVCodec* codec);

  AVCodecContext* m_context = nullptr;
  AVFrame* m_frame = nullptr;
  AVPacket* m_packet = nullptr;
};

} // namespace libspeech::impl
