// config::IConfig: the agent's local settings as a file: where it lives,
// reading it and writing it back whole. GUI thread only.
#pragma once

#include <memory>
#include <string>

#include "pelta/base.h"

namespace config {

class IConfig : public pelta::IBase {
public:
  // Every default, no path, not loaded; also IConfigVoice, IConfigRunTime,
  // IConfigUser, func::ISerializable and corvane::IObservable.
  static std::shared_ptr<IConfig> New();

  // 1 when the file was read (even when its text does not parse), 0 when
  // there is no path or the file is missing, unreadable or too large: then
  // no value changes.
  virtual int Load() = 0;
  // Writes the whole file (private to the user) under a temporary name and
  // renames it into place, so a failure keeps the old file whole.
  virtual bool Save() = 0;
  // 1 after a successful Load or Save.
  virtual int IsLoaded() const = 0;
  virtual std::string GetPath() const = 0;
  virtual void SetPath(const std::string& path) = 0;
};

} // namespace config
