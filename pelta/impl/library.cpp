// Library start-up and shutdown.
#include "pelta/util/library.h"

#include "runtime/process.h"
#include "runtime/thread_pool.h"

namespace {
// Loading the library builds its pool keeper, so that it outlives the
// library's default process object.
const bool g_keeperBuilt = (ThreadPoolKeeper::Instance(), true);
} // namespace

namespace pelta::util {

void Shutdown() { PProcess::Current().Shutdown(); }

} // namespace pelta::util
