// Library-wide life cycle of pelta. The library keeps its own job pool and
// process object; a program calls Shutdown before main returns, so that the
// library's threads end while the program is still whole. Without the call
// the library's static destructors do the same, later and less safely.
#pragma once

#define PELTA_API __attribute__((visibility("default")))

namespace pelta::util {

PELTA_API void Shutdown();

} // namespace pelta::util
