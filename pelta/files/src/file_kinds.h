// The three kinds of file source behind IFileSource, each an IFileSource and
// an ISource of its own. One thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "pelta/io/file_source.h"
#include "pelta/io/source.h"

namespace pelta::io::impl {

// What the three kinds share: Open starts from closed and a failed open
// leaves nothing half open; the format delivered is the one Open settled.
class FileKindSource : public IFileSource, public ISource {
public:
  bool Open(const std::string& path, const Format& wanted) final {
    Close();
    if (!OpenInner(path, wanted)) {
      Close();
      return false;
    }
    return true;
  }
  const Format GetFormat() const final { return m_format; }

protected:
  virtual bool OpenInner(const std::string& path, const Format& wanted) = 0;

  Format m_format;
};

std::shared_ptr<IFileSource> NewWaveFileSource();
std::shared_ptr<IFileSource> NewMP3FileSource();
std::shared_ptr<IFileSource> NewYASFileSource();

// Searches an open file from its start for the first MPEG audio Layer III
// frame header, in blocks of 4093 bytes, at most 1000 blocks. The file offset
// of the header, or -1; `header` is its four bytes read little-endian.
long FindMp3FrameHeader(std::FILE* file, uint32_t& header);
// The sample rate a frame header gives, 0 for an invalid one.
uint32_t Mp3SampleRate(uint32_t header);

} // namespace pelta::io::impl
