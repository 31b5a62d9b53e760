// YPPCodec and YPPCodecAudioInfo: codec id ranges and packet sizes.
#include "channel/ypp_codec.h"

#include "channel/ypp_codec_audio_info.h"
#include "pelta/codec/speech.h"

// Ranges are tested as audio, video and data in turn; ids outside all three are e_kindNone.
YPPCodec::E_Kind YPPCodec::GetKind(unsigned id) {
  if (id >= kFirstAudio && id <= kLastAudio)
    return e_kindAudio;
  if (id >= kFirstVideo && id <= kLastVideo)
    return e_kindVideo;
  if (id >= kFirstData && id <= kLastData)
    return e_kindData;
  return e_kindNone;
}

// Usable means an audio id for which the speech library reports a valid format.
bool YPPCodec::IsUsable(unsigned id) {
  if (GetKind(id) != e_kindAudio)
    return false;
  return pelta::codec::ISpeech::QueryInfo(pelta::codec::E_Type(id)).format.IsValid();
}

// Bytes of PCM per packet: for G.723.1, 2 bytes per sample × 240 samples = 480.
unsigned YPPCodecAudioInfo::GetPacketPCM() const { return m_info.format.GetSampleSize() * GetPacketSamples(); }

// Coded bytes per packet: bytes per frame × frames per packet.
unsigned YPPCodecAudioInfo::GetPacketPayload() const { return m_info.frameBytes * m_info.framesPerPacket; }
