// A call's audio device: one capture and one playback device at 48 kHz that
// the caller reads and writes at its own rate, the capture side cleaned by the
// voice engine against what was just played. The object is also the capture
// stream (ISource) and the playback stream (IRender); reach them by a dynamic
// cast. One thread reads, another writes; Abort, levels and flags may come
// from any thread; Open and Close only while neither Read nor Write runs.
#pragma once

#include <memory>
#include <string_view>

#include "pelta/base.h"
#include "pelta/buffer_param.h"
#include "pelta/format.h"

namespace pelta::io {

class PELTA_API IFullDuplexDevice : public IBase {
public:
  static std::shared_ptr<IFullDuplexDevice> New();

  ~IFullDuplexDevice() override;
  // Opens both devices for the caller's 16-bit mono `format` (device names
  // as for IDevice::Open); false, with both sides closed, on any failure.
  virtual bool Open(std::string_view captureDevice, std::string_view renderDevice,
                    const Format& format) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // 20 ms at the caller's rate per buffer; 20 buffers capture, 8 playback.
  virtual BufferParam GetBufferParam(bool capture) const = 0;
  // Releases a blocked Read (capture) or Write (playback).
  virtual void Abort(bool capture) = 0;
  // Level 0..100 of that side; asks for a new measurement.
  virtual unsigned GetSignalLevel(bool capture) = 0;
  // Voice-engine flags: 1 noise suppression, 2 gain control, 4 echo
  // cancellation; used from the next captured frame on.
  virtual void SetTuneFlags(unsigned flags) = 0;
  virtual unsigned GetTuneFlags() const = 0;
};

} // namespace pelta::io
