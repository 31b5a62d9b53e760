// The push side of an audio stream: playback devices, file writers and
// encoders offer it beside their own interface (reach it by a dynamic cast).
// Each implementation states its own threading; as a rule one writer at a time.
#pragma once

#include <cstdint>

#include "pelta/base.h"
#include "pelta/buffer.h"
#include "pelta/format.h"

namespace pelta::io {

class PELTA_API IRender : public IBase {
public:
  ~IRender() override;
  virtual const Format GetFormat() const = 0;
  // Takes the window's bytes (silence for a null window) and advances it.
  virtual bool Write(Buffer& window) = 0;
  virtual uint32_t GetPosition() const = 0;
};

} // namespace pelta::io
