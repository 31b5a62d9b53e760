// Turns on the library's trace output. Safe from any thread; only the first
// call in the process has an effect.
#pragma once

#include <string_view>

#include "pelta/util/library.h"

namespace pelta {

PELTA_API void SetTraceOption(std::string_view fileName, unsigned level);

} // namespace pelta
