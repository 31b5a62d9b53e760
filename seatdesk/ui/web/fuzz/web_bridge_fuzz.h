// The fuzz target over what pages and servers hand the web bridge: messages
// from page scripts, texts made into script literals, suggested download
// names. Shared by the libFuzzer build and the bounded replay of every build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bridgefuzz {

// Aborts when an invariant breaks: a message is read or dropped whole, a
// literal cannot be left early, a download name stays a plain file name.
void RunOne(const uint8_t* data, size_t size);
std::vector<std::string> Seeds();

} // namespace bridgefuzz
