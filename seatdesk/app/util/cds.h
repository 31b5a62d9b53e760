// qel::util::ICDS: a compound data record (version, time stamp, type, text)
// that serialises itself (func::ISerializable) as the XML element
// <CDS version="packed" type="n"><data timeStamp="seconds">text</data></CDS>.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pelta/base.h"
#include "util/version.h"

namespace qel::util {

class ICDS : public pelta::IBase {
public:
  // Version 0.0, time stamp 0, type 0, empty data; also a func::ISerializable.
  static std::shared_ptr<ICDS> New();

  virtual std::shared_ptr<IVersion> GetVersion() const = 0;
  virtual void SetVersion(const std::shared_ptr<IVersion>& version) = 0;
  virtual int64_t GetTimeStamp() const = 0;
  // Stamps the current wall time and returns it.
  virtual int64_t UpdateTimeStamp() = 0;
  virtual int GetType() const = 0;
  virtual void SetType(int type) = 0;
  virtual std::string GetData() const = 0;
  virtual void SetData(const std::string& data) = 0;
};

} // namespace qel::util
