// Fixtures for the file tests that speak the library's own types: reading a
// source to its end, and G.711 bytes to build files from. Test thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "fixtures.h"
#include "pelta/buffer.h"
#include "pelta/codec/speech.h"
#include "pelta/io/source.h"

namespace filetest {

// Reads a source to its end through windows of `chunk` bytes; `ok` (when
// given) receives the last Read's result.
inline Bytes ReadAll(pelta::io::ISource& source, uint32_t chunk = 1000, bool* ok = nullptr) {
  Bytes out;
  Bytes block(chunk);
  for (int i = 0; i < 100000; ++i) {
    pelta::Buffer w(block.data(), chunk);
    const bool good = source.Read(w);
    if (ok)
      *ok = good;
    if (!good)
      break;
    out.insert(out.end(), block.begin(), block.begin() + (chunk - w.len));
    if (w.len > 0)
      break;
  }
  return out;
}

// 16-bit samples coded as G.711 (A-law or u-law), one byte a sample.
inline Bytes G711Encode(pelta::codec::E_Type type, const std::vector<int16_t>& pcm) {
  Bytes in = AsBytes(pcm);
  Bytes out(pcm.size());
  pelta::Buffer i(in.data(), uint32_t(in.size()));
  pelta::Buffer o(out.data(), uint32_t(out.size()));
  pelta::codec::ISpeech::New(type, true)->Process(i, o);
  return out;
}

} // namespace filetest
