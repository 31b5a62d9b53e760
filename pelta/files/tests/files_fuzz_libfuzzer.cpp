// libFuzzer entry point; a first run with -seeds=<dir> is not needed: the
// replay program writes the seed inputs with --write-seeds.
#include "files_fuzz.h"
#include "runtime/trace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  filefuzz::RunOne(data, size);
  return 0;
}
