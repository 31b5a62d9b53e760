// libFuzzer entry point for the client session's receive path.
#include "client_stream_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  clientfuzz::RunOne(data, size);
  return 0;
}
