// The library user's switch for trace output; the first call wins.
#include "pelta/trace_option.h"

#include <mutex>
#include <string>

#include "runtime/trace.h"

namespace pelta {

namespace {
std::string& TraceFileName() {
  static std::string* name = new std::string; // outlives static destructors that trace
  return *name;
}
std::once_flag g_traceOnce;
} // namespace

void SetTraceOption(std::string_view fileName, unsigned level) {
  std::call_once(g_traceOnce, [&] {
    TraceFileName().assign(fileName);
    PTrace::SetOptions(PTrace::Timestamp);
    PTrace::SetLevel(level);
    PTrace::Open(TraceFileName());
  });
}

} // namespace pelta
