// config::IConfigRunTime: what the desktop remembers while it is used: the
// numbers dialled out.
#pragma once

#include <string>
#include <vector>

#include "pelta/base.h"

namespace config {

class IConfigRunTime : public pelta::IBase {
public:
  // Replaces `list` by a copy of the numbers; returns how many there are.
  virtual int GetCallOutList(std::vector<std::string>& list) const = 0;
  virtual void SetCallOutList(const std::vector<std::string>& list) = 0;
};

} // namespace config
