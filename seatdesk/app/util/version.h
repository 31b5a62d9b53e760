// qel::util::IVersion: a two-part version, packed as major << 16 | minor.
#pragma once

#include <cstdint>
#include <memory>

#include "pelta/base.h"

namespace qel::util {

class IVersion : public pelta::IBase {
public:
  // 0.0
  static std::shared_ptr<IVersion> New();
  static std::shared_ptr<IVersion> New(int16_t major, int16_t minor);
  // Major from the high 16 bits, minor from the low 16 bits.
  static std::shared_ptr<IVersion> New(uint32_t packed);

  virtual int16_t GetMajor() const = 0;
  virtual void SetMajor(int16_t major) = 0;
  virtual int16_t GetMinor() const = 0;
  virtual void SetMinor(int16_t minor) = 0;
  virtual uint32_t GetValue() = 0;
};

} // namespace qel::util
