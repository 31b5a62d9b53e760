// How a wave device buffers: bytes per device buffer and their count.
// A plain value: copy freely.
#pragma once

#include <cstdint>

#include "pelta/util/library.h"

namespace pelta {

class PELTA_API BufferParam {
public:
  uint32_t bytesPerBuffer;
  uint32_t bufferCount;

  BufferParam();
  BufferParam(uint32_t bytes, uint32_t count);
  BufferParam(const BufferParam& other);
  BufferParam& operator=(const BufferParam& other);
  virtual ~BufferParam();
};

} // namespace pelta
