// The library's trace line: a four-character level word, TAB, the reporting
// object's class ("class " and its full name), TAB, the text. Any thread.
#pragma once

#include <string>
#include <typeinfo>

#include "runtime/trace.h"

namespace pelta::impl {

// "class pelta::io::impl::WaveIOSource" for an object of that class.
std::string TraceClassName(const std::type_info& type);
// The source file's name without its folders.
const char* TraceFileName(const char* path);

} // namespace pelta::impl

#define PELTA_TRACE_LINE(level, word, type, args)                                                  \
  PTRACE(level, ::pelta::impl::TraceFileName(__FILE__),                                            \
         word "\t" << ::pelta::impl::TraceClassName(type) << '\t' << args)

// Inside member functions: the dynamic class of *this.
#define PELTA_ERR(args) PELTA_TRACE_LINE(0, "ERR ", typeid(*this), args)
#define PELTA_WARN(args) PELTA_TRACE_LINE(1, "WARN", typeid(*this), args)
#define PELTA_INFO(level, args) PELTA_TRACE_LINE(level, "INFO", typeid(*this), args)
