// A script context: one global of its own with the standard classes and a
// stack of named scopes (root -> ... -> current). Scripts run in a scope and
// look names up outwards to the root; `var` lands in the scope they run in.
// Any thread may call; calls run one at a time on the runtime's engine
// thread. Script errors reach the error handler on the calling thread before
// the call returns. Text crosses as UTF-8.
#pragma once

#include <memory>

#include "pelta/base.h"
#include "pelta/string.h"

namespace pelta::js {

class IErrorHandler;
class IRuntime;

class PELTA_API IContext : public IBase {
public:
  ~IContext() override;
  virtual std::shared_ptr<IRuntime> GetRuntime() const = 0;
  virtual unsigned GetStackChunkSize() const = 0;
  // Loop turns one evaluation may make; 0 = no limit. With a limit, an
  // evaluation still running after two seconds (a runaway without a loop)
  // is stopped with the same error.
  virtual void SetMaxBranches(unsigned maxBranches) = 0;
  virtual unsigned GetMaxBranches() const = 0;
  // Only remembered: the engine has no extra-warnings mode.
  virtual void SetStrict(bool strict) = 0;
  virtual bool IsStrict() const = 0;

  // A scope argument is a script expression run in the current scope that
  // names a scope on the path from the root to the current one; null or ""
  // is the current scope. Side scopes are never found this way.

  // The result as text ("undefined" for an empty script); empty when the
  // script is null, fails, or the scope is not found.
  virtual std::shared_ptr<IString> Evaluate(const char* script, const char* scope = nullptr) = 0;
  // The result as a value tree: primitives as IString (null as "null"),
  // objects as IArray of their elements followed by IPair (name, value) for
  // each enumerable property; a repeated object is the same IArray.
  virtual std::shared_ptr<IBase> EvaluateValue(const char* script, const char* scope = nullptr) = 0;
  // Writes a value tree (as EvaluateValue makes them) to the variable or
  // property path `name`; false when nothing could be written.
  virtual bool Assign(const char* name, const std::shared_ptr<IBase>& value,
                      const char* scope = nullptr) = 0;
  virtual void GC() = 0;
  virtual void SetErrorHandler(std::weak_ptr<IErrorHandler> handler) = 0;

  // A new innermost scope, visible by name from its enclosing scope.
  virtual bool PushScope(const char* name) = 0;
  // The innermost scope's name, "" at the root (nothing changes then).
  virtual std::shared_ptr<IString> PopScope() = 0;
  // The current scope's name, or the dotted path from the root.
  virtual std::shared_ptr<IString> GetScopeName(bool fullPath) = 0;
  virtual bool HasScope(const char* name) = 0;
  // A side scope `name` under a scope on the path; replaces one of that name.
  virtual bool NewScope(const char* parentScope, const char* name) = 0;
  virtual bool DeleteScope(const char* parentScope, const char* name) = 0;
};

} // namespace pelta::js
