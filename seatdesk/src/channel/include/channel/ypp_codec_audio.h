// YPPCodecAudio: one direction of a call's speech coding over the audio
// library's codecs, a network packet at a time: PCM from a byte queue into a
// frame's payload, or a frame's payload (or a lost packet) into a byte queue.
// Not locked: the media channel that owns it holds its own lock around it.
#pragma once

#include <cstdint>
#include <memory>

#include "channel/ypp_codec.h"
#include "channel/ypp_codec_audio_info.h"

namespace pelta {
struct Buffer;
}
namespace pelta::codec {
class ISpeech;
}
namespace pelta::util {
class IPipeBuffer;
}
class YRTPFrame;

class YPPCodecAudio : public YPPCodec {
public:
  YPPCodecAudio();
  ~YPPCodecAudio() override;

  // Closes, then opens an encoder (encoder 1) or decoder (0) for `id`.
  // 1 when open, else 0.
  virtual int Open(unsigned id, int encoder);
  // Drops the codec and empties the information.
  virtual void Close();
  virtual bool IsOpen() const;
  // One packet: nothing while `pcm` holds less than one packet of PCM,
  // else codes exactly that much from its front into the frame's payload
  // and removes it. 0 when closed.
  virtual int Encode(pelta::util::IPipeBuffer& pcm, YRTPFrame& frame);
  // Appends the PCM of a frame's whole payload, or the codec's concealment
  // of one lost packet when `frame` is null. A frame whose payload is empty
  // or truncated adds what its whole codec frames hold. 0 when closed.
  virtual int Decode(const YRTPFrame* frame, pelta::util::IPipeBuffer& pcm);

  const YPPCodecAudioInfo& GetInfo() const { return m_info; }
  const char* GetClass() const override { return "YPPCodecAudio"; }

private:
  // Runs the codec over `in` with room for one packet of PCM at the back of
  // `pcm` and keeps what it produced. false when the codec fails.
  bool DecodeOnce(pelta::Buffer& in, pelta::util::IPipeBuffer& pcm, uint32_t& produced);

  std::shared_ptr<pelta::codec::ISpeech> m_speech;
  YPPCodecAudioInfo m_info;
};
