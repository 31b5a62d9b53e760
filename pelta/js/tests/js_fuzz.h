// The fuzz target over the binding: script text, scope names and value trees
// into a context with a branch limit. Shared by the libFuzzer build and the
// bounded replay that runs in every build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace jsfuzz {

// One input: the first byte picks what the rest feeds (a script, a scope and
// a script, a value tree to assign, scope operations).
void RunOne(const uint8_t* data, size_t size);
// Well-formed inputs of each kind, to start from.
std::vector<std::vector<uint8_t>> Seeds();

} // namespace jsfuzz
