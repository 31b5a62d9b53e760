// The fuzz target over the document loader, shared by the libFuzzer build
// and the bounded replay that runs in every build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vxmlfuzz {

// One input: the bytes of a document file, loaded, walked, and run by an
// interpreter for a bounded number of packets with digits from its bytes.
void RunOne(const uint8_t* data, size_t size);
// The test documents of `folder` and a few malformed ones, to start from.
std::vector<std::vector<uint8_t>> Seeds(const std::string& folder);

} // namespace vxmlfuzz
