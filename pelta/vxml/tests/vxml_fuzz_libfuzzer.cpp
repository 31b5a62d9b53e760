// libFuzzer entry point; the replay program writes the seed inputs with
// --write-seeds.
#include "vxml_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vxmlfuzz::RunOne(data, size);
  return 0;
}
