// func::ISerializable: an object that writes itself to a text and reads itself back.
#pragma once

#include <string>

#include "pelta/base.h"

namespace func {

class ISerializable : public pelta::IBase {
public:
  // false when nothing could be written.
  virtual bool Serialize(std::string& text) const = 0;
  virtual bool Deserialize(const std::string& text) = 0;
};

} // namespace func
