// Test helpers: PCM from an encoder, fed to a decoder.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "pelta/dsp/dtmf_decoder.h"
#include "pelta/dsp/dtmf_encoder.h"
#include "pelta/io/render.h"
#include "pelta/io/source.h"

namespace dtmf_test {

// Everything the encoder has queued, read in one window.
inline std::vector<uint8_t> ReadAll(pelta::dsp::IDTMFEncoder& encoder) {
  auto source = dynamic_cast<pelta::io::ISource*>(&encoder);
  std::vector<uint8_t> pcm(source->GetLength());
  pelta::Buffer window(pcm.data(), uint32_t(pcm.size()));
  source->Read(window);
  pcm.resize(pcm.size() - window.len);
  return pcm;
}

// Feeds PCM to the decoder in chunks of `chunk` bytes.
inline void Feed(pelta::dsp::IDTMFDecoder& decoder, std::vector<uint8_t>& pcm, size_t chunk = 320) {
  auto render = dynamic_cast<pelta::io::IRender*>(&decoder);
  for (size_t at = 0; at < pcm.size(); at += chunk) {
    pelta::Buffer window(pcm.data() + at, uint32_t(std::min(chunk, pcm.size() - at)));
    render->Write(window);
  }
}

inline int16_t SampleAt(const std::vector<uint8_t>& bytes, size_t i) {
  int16_t s;
  std::memcpy(&s, bytes.data() + 2 * i, 2);
  return s;
}

} // namespace dtmf_test
