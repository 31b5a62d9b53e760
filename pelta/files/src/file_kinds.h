// The three kinds of file source behind IFileSource, each an IFileSource and
// an ISource of its own. One thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "pelta/io/file_source.h"

namespace pelta::io::impl {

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
