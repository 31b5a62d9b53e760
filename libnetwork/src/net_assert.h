// The library's assertions: a failed one writes an error line naming the
// source module and lets the caller take its safe way out.
#pragma once

#include "runtime/trace.h"

inline bool NetAssert(bool condition, const char* module, const char* text) {
  if (!condition)
    PTRACE(0, module, "Assertion fail: " << text);
  return condition;
}

#define NET_ASSERT(cond, module, text) NetAssert(bool(cond), module, text)
