// YPPCodecAudioInfo: what a media channel codes with, as the session reports
// it to its owner when the channel opens or closes: the codec's fixed
// description and the direction. A plain value: copy freely.
#pragma once

#include "pelta/codec/speech_info.h"

class YPPCodecAudioInfo {
public:
  enum E_Direction { e_decoder = 0, e_encoder = 1 };

  // Empty: codec id 0, all-zero format, decoder.
  YPPCodecAudioInfo() = default;
  YPPCodecAudioInfo(const pelta::codec::SpeechInfo& info, int direction) : m_info(info), m_direction(direction) {}

  const pelta::codec::SpeechInfo& GetSpeechInfo() const { return m_info; }
  unsigned GetCodec() const { return unsigned(m_info.type); }
  // 1 encoder (transmit), 0 decoder (receive).
  int GetDirection() const { return m_direction; }
  bool IsEmpty() const { return GetCodec() == 0; }
  // Bytes of 16-bit PCM and of coded data in one network packet.
  unsigned GetPacketPCM() const;
  unsigned GetPacketPayload() const;
  // Samples in one network packet.
  unsigned GetPacketSamples() const { return m_info.frameSamples * m_info.framesPerPacket; }

  const char* GetClass() const { return "YPPCodecAudioInfo"; }

private:
  pelta::codec::SpeechInfo m_info;
  int m_direction = e_decoder;
};
