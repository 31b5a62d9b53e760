// qel::util::ITimeStamp: a time in seconds since 1970.
#pragma once

#include <cstdint>
#include <memory>

#include "pelta/base.h"

namespace qel::util {

class ITimeStamp : public pelta::IBase {
public:
  static std::shared_ptr<ITimeStamp> New(int64_t value = 0);

  virtual int64_t Get() const = 0;
  // Takes the current wall time and returns it.
  virtual int64_t Update() = 0;
};

} // namespace qel::util
