// phone::IPhoneParam: what the call bar shows of a call that ended or runs.
#pragma once

#include <cstdint>

#include "pelta/base.h"

namespace phone {

class IPhoneParam : public pelta::IBase {
public:
  // 1 when this side hung up.
  virtual int IsLocalHangUp() const = 0;
  // Seconds connected: 0 before the call connects, growing while connected,
  // fixed once it has ended.
  virtual int64_t GetDuration() = 0;
  virtual int GetFlag() const = 0;
};

} // namespace phone
