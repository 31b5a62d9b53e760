// The pull side of an audio stream: devices, files, tone generators and
// decoders offer it beside their own interface (reach it by a dynamic cast).
// Each implementation states its own threading; as a rule one reader at a time.
#pragma once

#include <cstdint>

#include "pelta/base.h"
#include "pelta/buffer.h"
#include "pelta/format.h"

namespace pelta::io {

class PELTA_API ISource : public IBase {
public:
  ~ISource() override;
  virtual const Format GetFormat() const = 0;
  // Fills the window and advances it; false on failure.
  virtual bool Read(Buffer& window) = 0;
  // Positions and lengths in bytes.
  virtual uint32_t GetPosition() const = 0;
  virtual bool SetPosition(uint32_t bytes) = 0;
  virtual uint32_t GetLength() const = 0;
};

} // namespace pelta::io
