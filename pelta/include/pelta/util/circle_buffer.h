// A fixed-capacity byte ring. A ring of capacity 0 (new or cleared) stores
// nothing until SetCapacity. Not locked: one thread at a time or under the
// owner's lock.
#pragma once

#include <cstdint>
#include <memory>

#include "pelta/base.h"
#include "pelta/buffer.h"

namespace pelta::util {

class PELTA_API ICircleBuffer : public IBase {
public:
  static std::shared_ptr<ICircleBuffer> New();

  ~ICircleBuffer() override;
  // Stores what fits (zeros for a null window) and advances the window by it.
  virtual void Write(Buffer& window) = 0;
  // Takes up to `len` bytes (dropped for a null window) and advances it.
  virtual void Read(Buffer& window) = 0;
  // Empties the ring and makes its capacity 0.
  virtual void Clear() = 0;
  virtual uint32_t GetCapacity() const = 0;
  // Empties the ring and gives it room for n bytes.
  virtual void SetCapacity(uint32_t n) = 0;
  virtual uint32_t GetSize() const = 0;
  virtual uint32_t GetFree() const = 0;
};

} // namespace pelta::util
