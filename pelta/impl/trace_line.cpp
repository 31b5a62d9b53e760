// Class names for trace lines, demangled once per call (tracing is off the
// hot path: the text is only built when a sink listens).
#include "trace_line.h"

#include <cstdlib>
#include <cstring>
#include <cxxabi.h>

namespace pelta::impl {

std::string TraceClassName(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = "class ";
  name += (status == 0 && demangled) ? demangled : type.name();
  std::free(demangled);
  return name;
}

const char* TraceFileName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

} // namespace pelta::impl
