// IWaveFileRender: writes PCM into a RIFF WAVE file, converting it to the
// file's wave format on the way when that differs; also an IRender (reach it
// by a dynamic cast). The file has its own name from Open on; its chunk sizes
// are brought up to date after every second of audio and at Close, so a
// writer that dies leaves a WAVE file of all but its last second. One thread
// at a time.
#pragma once

#include <memory>
#include <string>

#include "pelta/base.h"
#include "pelta/codec/wave_format.h"
#include "pelta/format.h"

namespace pelta::io {

class PELTA_API IWaveFileRender : public IBase {
public:
  static std::shared_ptr<IWaveFileRender> New();

  ~IWaveFileRender() override;
  virtual bool Open(const std::string& path, const Format& pcm) = 0;
  virtual bool Open(const std::string& path, const codec::WaveFormat& fileFormat, const Format& input) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
};

} // namespace pelta::io
