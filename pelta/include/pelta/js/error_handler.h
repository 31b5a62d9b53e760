// Receives the script errors and warnings of a context. Called on the thread
// that made the failing call, in the order the engine reported them, before
// that call returns; a handler may call the binding again.
#pragma once

#include "pelta/base.h"

namespace pelta::js {

class PELTA_API IErrorHandler : public IBase {
public:
  enum E_Kind : unsigned {
    e_error = 0,     // a thrown value that is not an Error, a branch stop, out of memory
    e_warning = 1,
    e_exception = 2, // an uncaught Error object (syntax, reference, type errors...)
    e_strict = 3,    // not produced by this engine; kept for callers that test it
  };

  ~IErrorHandler() override;
  // `lineText` and `tokenText` are "" when the engine has none (only syntax
  // errors carry them); `tokenText` runs from the offending token to the end
  // of the line.
  virtual void OnScriptError(unsigned kind, const char* message, unsigned line,
                             const char* lineText, const char* tokenText) = 0;
};

} // namespace pelta::js
