// A capture or playback wave device. The object is also the stream side
// (ISource for capture, IRender for playback; reach it by a dynamic cast).
// Read or Write run on one thread at a time and block on the device clock;
// Abort and GetSignalLevel may come from any other thread.
#pragma once

#include <memory>
#include <string_view>

#include "pelta/base.h"
#include "pelta/buffer_param.h"
#include "pelta/format.h"

namespace pelta::io {

class PELTA_API IDevice : public IBase {
public:
  // A capture device when `capture`, else a playback device; closed.
  static std::shared_ptr<IDevice> New(bool capture);

  ~IDevice() override;
  // `device` is a name from IDeviceEnum::List ("" for the preferred device,
  // "#" and a number for a table index).
  virtual bool Open(std::string_view device, const Format& format, const BufferParam& param) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  virtual BufferParam GetBufferParam() const = 0;
  // Releases a Read or Write blocked in another thread; a call that starts
  // while an abort is pending returns at once and consumes it.
  virtual void Abort() = 0;
  // The kept peak level 0..100; asks the next Read or Write to measure again.
  virtual unsigned GetSignalLevel() = 0;
};

} // namespace pelta::io
