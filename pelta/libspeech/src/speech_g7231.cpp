// G.723.1 framing: 480 bytes of PCM to one 24-byte frame, and coded frames
// of 24, 20, 4 or 1 bytes (by the low two bits of their first byte) back.
#include "speech_g7231.h"

#include <array>
#include <cstring>

namespace pelta::codec::impl {

namespace {
constexpr uint32_t kPcmBytes = libspeech::kG7231FrameSamples * 2;
constexpr uint32_t kCodedBytes = libspeech::kG7231MaxFrameBytes;
} // namespace

SpeechG7231::SpeechG7231(std::shared_ptr<libspeech::IG7231Encoder> encoder)
    : m_encoder(std::move(encoder)) {}

SpeechG7231::SpeechG7231(std::shared_ptr<libspeech::IG7231Decoder> decoder)
    : m_decoder(std::move(decoder)) {}

bool SpeechG7231::Process(Buffer& in, Buffer& out) {
  if (m_encoder)
    Encode(in, out);
  else
    Decode(in, out);
  return true;
}

void SpeechG7231::Encode(Buffer& in, Buffer& out) {
  std::array<int16_t, libspeech::kG7231FrameSamples> pcm{};
  std::array<uint8_t, kCodedBytes> coded{};
  while (in.len >= kPcmBytes && out.len >= kCodedBytes) {
    // Copied out because the caller's bytes need not be 2-aligned; a null
    // window is silence.
    if (in.data)
      std::memcpy(pcm.data(), in.data, kPcmBytes);
    else
      pcm.fill(0);
    if (!m_encoder->Encode(pcm, libspeech::kG7231Rate63, coded))
      coded.fill(0); // keeps the stream's timing; decodes as a plain frame
    if (out.data)
      std::memcpy(out.data, coded.data(), kCodedBytes);
    in.Decrease(kPcmBytes);
    out.Decrease(kCodedBytes);
  }
}

void SpeechG7231::Decode(Buffer& in, Buffer& out) {
  std::array<int16_t, libspeech::kG7231FrameSamples> pcm{};
  auto emit = [&] {
    if (out.data)
      std::memcpy(out.data, pcm.data(), kPcmBytes);
    out.Decrease(kPcmBytes);
  };
  if (!in.data) {
    while (out.len >= kPcmBytes) {
      m_decoder->Decode({}, true, pcm);
      emit();
    }
    return;
  }
  while (in.len > 0 && out.len >= kPcmBytes) {
    const uint32_t size = uint32_t(libspeech::G7231FrameBytes(in.data[0]));
    if (in.len < size)
      break;
    m_decoder->Decode({in.data, size}, false, pcm);
    emit();
    in.Decrease(size);
  }
}

} // namespace pelta::codec::impl
