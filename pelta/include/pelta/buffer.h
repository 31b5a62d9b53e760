// Byte windows over caller memory. Every read, write and process call advances
// the window it is given, so on return `len` holds what was not used. A null
// `data` stands for bytes that do not exist: written as silence, read by
// dropping. Plain values: no locking, copy freely.
#pragma once

#include <cstdint>

namespace pelta {

struct Buffer {
  uint8_t* data = nullptr;
  uint32_t len = 0;

  Buffer() = default;
  Buffer(uint8_t* d, uint32_t l) : data(d), len(l) {}

  // Shortens the window by n (at most `len`) and moves a real pointer along.
  void Decrease(uint32_t n) {
    if (n > len)
      n = len;
    len -= n;
    if (data)
      data += n;
  }
};

struct Buffer_C {
  const uint8_t* data = nullptr;
  uint32_t len = 0;

  Buffer_C() = default;
  Buffer_C(const uint8_t* d, uint32_t l) : data(d), len(l) {}
  Buffer_C(const Buffer& b) : data(b.data), len(b.len) {}

  void Decrease(uint32_t n) {
    if (n > len)
      n = len;
    len -= n;
    if (data)
      data += n;
  }
};

} // namespace pelta
