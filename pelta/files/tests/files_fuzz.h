// The fuzz target over the WAV, MP3 and container readers, shared by the
// libFuzzer build and the bounded replay that runs in every build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace filefuzz {

// One input: the first byte picks the reader (extension) and the wanted
// format, the rest is the file.
void RunOne(const uint8_t* data, size_t size);
// Well-formed inputs of each kind, to start from.
std::vector<std::vector<uint8_t>> Seeds();

} // namespace filefuzz
