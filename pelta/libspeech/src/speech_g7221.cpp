// G.722.1 record framing: 2P bytes of PCM to a record [60][60 bytes], and
// records [d][d bytes] back to 2P bytes, a record of length 0 standing for
// the built-in silence frame.
#include "speech_g7221.h"

#include <array>
#include <cstring>

namespace pelta::codec::impl {

// Decoded for a record of length 0, and sent in place of a frame the encoder fails to code.
const uint8_t SpeechG7221::kSilenceFrame[kFrameBytes] = {
    0x8E, 0x0A, 0xBD, 0x30, 0x83, 0x3F, 0xFF, 0xFF, 0xF5, 0xFF, // header
    0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55,
    0x7F, 0x55,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
};

namespace {
// The stack arrays in Encode and Decode are sized by the 32 kHz mode's frame length.
constexpr uint32_t kMaxSamples = libspeech::G7221FrameSamples(libspeech::kG7221Mode32k);
} // namespace

// Any type other than e_u32k selects the 16 kHz mode.
SpeechG7221::SpeechG7221(E_Type type, std::shared_ptr<libspeech::IG7221Encoder> encoder)
    : m_type(type), m_mode(type == e_u32k ? libspeech::kG7221Mode32k : libspeech::kG7221Mode16k),
      m_samples(uint32_t(libspeech::G7221FrameSamples(m_mode))), m_encoder(std::move(encoder)) {}

SpeechG7221::SpeechG7221(E_Type type, std::shared_ptr<libspeech::IG7221Decoder> decoder)
    : m_type(type), m_mode(type == e_u32k ? libspeech::kG7221Mode32k : libspeech::kG7221Mode16k),
      m_samples(uint32_t(libspeech::G7221FrameSamples(m_mode))), m_decoder(std::move(decoder)) {}

// Always returns true; what does not make a whole unit is left in the windows for the next call.
bool SpeechG7221::Process(Buffer& in, Buffer& out) {
  if (m_encoder)
    Encode(in, out);
  else
    Decode(in, out);
  return true;
}

// Each record is a length byte of 60 followed by 60 bytes (24000 / 50 = 480 bits per frame), so it
// takes 61 bytes of output for m_samples * 2 bytes of input.
void SpeechG7221::Encode(Buffer& in, Buffer& out) {
  const uint32_t pcmBytes = m_samples * 2;
  std::array<int16_t, kMaxSamples> pcm{};
  std::array<uint8_t, kFrameBytes> coded{};
  while (in.len >= pcmBytes && out.len >= kFrameBytes + 1) {
    if (in.data)
      std::memcpy(pcm.data(), in.data, pcmBytes);
    else
      pcm.fill(0); // a null window is silence
    // A failed frame is replaced by the silence frame so the record count still matches the input.
    if (!m_encoder->Encode({pcm.data(), m_samples}, m_mode, kFrameBits, coded))
      std::memcpy(coded.data(), kSilenceFrame, kFrameBytes);
    if (out.data) {
      out.data[0] = uint8_t(kFrameBytes);
      std::memcpy(out.data + 1, coded.data(), kFrameBytes);
    }
    in.Decrease(pcmBytes);
    out.Decrease(kFrameBytes + 1);
  }
}

// A null input window fills every whole frame of room, calling the decoder on zero bytes with a
// final argument of true, and leaves the input window as it was.
void SpeechG7221::Decode(Buffer& in, Buffer& out) {
  const uint32_t pcmBytes = m_samples * 2;
  std::array<int16_t, kMaxSamples> pcm{};
  static const std::array<uint8_t, kFrameBytes> zeros{};
  auto emit = [&] {
    if (out.data)
      std::memcpy(out.data, pcm.data(), pcmBytes);
    out.Decrease(pcmBytes);
  };
  if (!in.data) {
    while (out.len >= pcmBytes) {
      m_decoder->Decode(zeros, m_mode, kFrameBits, {pcm.data(), m_samples}, true);
      emit();
    }
    return;
  }
  // The first byte d gives the record length. The loop stops, leaving the record in place, when
  // fewer than d + 1 bytes remain or there is no room for a frame. A record of length 60 is
  // decoded as 480 bits.
  while (in.len > 0) {
    const uint32_t d = in.data[0];
    if (in.len < d + 1 || out.len < pcmBytes)
      break;
    if (d > 0)
      m_decoder->Decode({in.data + 1, d}, m_mode, d * 8, {pcm.data(), m_samples}, false);
    else
      m_decoder->Decode(kSilenceFrame, m_mode, kFrameBits, {pcm.data(), m_samples}, false);
    emit();
    // The window advances only after a record is decoded, by its length byte plus d.
    in.Decrease(d + 1);
  }
}

} // namespace pelta::codec::impl
