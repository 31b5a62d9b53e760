// The keys that name web pages in the commands they send: the wall time in
// whole seconds plus its microsecond part, made strictly increasing within
// the process so that two pages never share one.
#pragma once

#include <cstdint>
#include <string>

namespace pagekey {

// max(seconds + microseconds, last key + 1), in decimal. GUI thread only.
std::string Next();
// The same from a given time reading, for tests.
std::string NextFrom(int64_t seconds, int64_t microseconds);

} // namespace pagekey
