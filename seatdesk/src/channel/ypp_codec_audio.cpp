// YPPCodecAudio: packet-at-a-time coding between byte queues and frames.
#include "channel/ypp_codec_audio.h"

#include "media/yrtp_frame.h"
#include "pelta/codec/speech.h"
#include "pelta/util/pipe_buffer.h"

using pelta::Buffer;
using pelta::codec::ISpeech;

YPPCodecAudio::YPPCodecAudio() = default;
YPPCodecAudio::~YPPCodecAudio() = default;

int YPPCodecAudio::Open(unsigned id, int encoder) {
  Close();
  const auto type = pelta::codec::E_Type(id);
  m_speech = ISpeech::New(type, encoder != 0);
  if (!m_speech)
    return 0;
  m_info = YPPCodecAudioInfo(ISpeech::QueryInfo(type),
                             encoder ? YPPCodecAudioInfo::e_encoder : YPPCodecAudioInfo::e_decoder);
  return 1;
}

void YPPCodecAudio::Close() {
  m_speech.reset();
  m_info = YPPCodecAudioInfo();
}

bool YPPCodecAudio::IsOpen() const { return m_speech != nullptr; }

int YPPCodecAudio::Encode(pelta::util::IPipeBuffer& pcm, YRTPFrame& frame) {
  if (!m_speech)
    return 0;
  const uint32_t packetPCM = m_info.GetPacketPCM();
  if (packetPCM == 0 || pcm.GetSize() < packetPCM)
    return 1;
  const uint32_t packetPayload = m_info.GetPacketPayload();
  frame.SetPayloadSize(packetPayload);
  Buffer in(pcm.GetData(), packetPCM);
  Buffer out(frame.GetPayload(), packetPayload);
  if (!m_speech->Process(in, out))
    return 0;
  Buffer consumed(nullptr, packetPCM - in.len);
  pcm.Read(consumed);
  frame.SetPayloadSize(packetPayload - out.len);
  return 1;
}

bool YPPCodecAudio::DecodeOnce(Buffer& in, pelta::util::IPipeBuffer& pcm, uint32_t& produced) {
  const uint32_t packetPCM = m_info.GetPacketPCM();
  const uint32_t before = pcm.GetSize();
  pcm.SetSize(before + packetPCM);
  Buffer out(pcm.GetData() + before, packetPCM);
  const bool ok = m_speech->Process(in, out);
  produced = ok ? packetPCM - out.len : 0;
  pcm.SetSize(before + produced);
  return ok;
}

int YPPCodecAudio::Decode(const YRTPFrame* frame, pelta::util::IPipeBuffer& pcm) {
  if (!m_speech)
    return 0;
  uint32_t produced = 0;
  if (!frame) {
    // A null input is the codec's lost packet: it conceals one packet.
    Buffer lost;
    return DecodeOnce(lost, pcm, produced) ? 1 : 0;
  }
  // The codec only reads its input; the window type is shared with output.
  Buffer in(const_cast<uint8_t*>(frame->GetPayload()), uint32_t(frame->GetPayloadSize()));
  // A present frame is never handed on as a lost one (a null input), and a
  // call that neither takes nor gives ends it: a codec that conceals on
  // every call would otherwise keep this loop going for ever.
  while (in.len > 0) {
    const uint32_t left = in.len;
    if (!DecodeOnce(in, pcm, produced))
      return 0;
    if (in.len == left && produced == 0)
      break;
  }
  return 1;
}
