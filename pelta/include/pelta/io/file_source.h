// IFileSource: opens a WAV, MP3 or container file and reads it as PCM in the
// format asked for; also an ISource (reach it by a dynamic cast). One thread
// at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pelta/base.h"
#include "pelta/format.h"

namespace pelta::io {

class PELTA_API IFileSource : public IBase {
public:
  static std::shared_ptr<IFileSource> New();

  ~IFileSource() override;
  // A `wanted` format with a zero field means the file's own PCM format.
  virtual bool Open(const std::string& path, const Format& wanted) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // Silences one track of a two-track container file; false otherwise.
  virtual bool MuteTrack(uint32_t track, bool mute) = 0;
};

} // namespace pelta::io
