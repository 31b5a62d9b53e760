// The wave devices of one direction and the user's preferred one, read once
// when the object is made. Not locked: one thread at a time.
#pragma once

#include <memory>
#include <string_view>

#include "pelta/array.h"
#include "pelta/base.h"

namespace pelta::io {

class PELTA_API IDeviceEnum : public IBase {
public:
  static std::shared_ptr<IDeviceEnum> New(bool capture);

  ~IDeviceEnum() override;
  // One IString per device name, in table order.
  virtual std::shared_ptr<IArray> List() const = 0;
  // The table index for a name (trimmed, letters in any case; "" for the
  // preferred device; "#" and a number for an index), or -1.
  virtual int Find(std::string_view name) const = 0;
  // The preferred device name, "" when there is none.
  virtual const char* GetDefault() const = 0;
};

} // namespace pelta::io
