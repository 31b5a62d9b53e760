// libFuzzer entry point; the replay program writes the seeds (--write-seeds).
#include "web_bridge_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bridgefuzz::RunOne(data, size);
  return 0;
}
