// A growable first-in first-out byte queue whose held bytes stay contiguous at
// the front of its storage, so producers can fill it in place (SetSize, then
// GetData). Not locked: one thread at a time or under the owner's lock.
#pragma once

#include <cstdint>
#include <memory>

#include "pelta/base.h"
#include "pelta/buffer.h"

namespace pelta::util {

class PELTA_API IPipeBuffer : public IBase {
public:
  static std::shared_ptr<IPipeBuffer> New();

  ~IPipeBuffer() override;
  // Appends the whole window (zeros for a null one), empties it and returns
  // the count appended.
  virtual uint32_t Write(Buffer& window) = 0;
  // Moves up to `len` bytes from the front into the window (dropped for a null
  // one) and advances it; returns the count moved.
  virtual uint32_t Read(Buffer& window) = 0;
  // Empties the queue and releases the storage.
  virtual void Clear() = 0;
  virtual uint32_t GetSize() const = 0;
  // Holds exactly n bytes: truncates, or grows (new storage zero-filled).
  virtual void SetSize(uint32_t n) = 0;
  virtual uint8_t* GetData() = 0;
  virtual const uint8_t* GetData() const = 0;
};

} // namespace pelta::util
