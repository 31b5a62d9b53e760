// A peak meter fed by a device's reads or writes. Update runs on the stream's
// thread; Get may come from any thread (the fields are atomic words).
#pragma once

#include <atomic>
#include <cstdint>

namespace pelta::tools {

class SignalLevel {
public:
  // Forgets the level and any request.
  void Clear();
  void SetBits(uint32_t bitsPerSample) { m_bits = bitsPerSample; }
  // The kept level 0..100; the next Update measures again.
  unsigned Get();
  // Measures the bytes just read or written when a measurement was asked
  // for: rises at once, falls by halves. Null data is silence.
  void Update(const uint8_t* data, uint32_t len);

private:
  std::atomic<unsigned> m_requested{0};
  std::atomic<unsigned> m_level{0};
  std::atomic<uint32_t> m_bits{0};
};

} // namespace pelta::tools
