// The byte buffer every socket call and sink of the network library passes
// around (the receive scratch, queued writes). A plain value; owners guard it.
#pragma once

#include <cstdint>
#include <vector>

using PBYTEArray = std::vector<uint8_t>;
