// IYASFileRender: encodes PCM into a one-track container file, one record
// per codec packet; also an IRender (reach it by a dynamic cast). One thread
// at a time.
#pragma once

#include <memory>
#include <string>

#include "pelta/base.h"
#include "pelta/codec/speech_info.h"
#include "pelta/format.h"

namespace pelta::io {

class PELTA_API IYASFileRender : public IBase {
public:
  static std::shared_ptr<IYASFileRender> New();

  ~IYASFileRender() override;
  // `input` is the PCM the caller writes; it is converted to the codec's.
  virtual bool Open(const std::string& path, codec::E_Type type, const Format& input) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
};

} // namespace pelta::io
