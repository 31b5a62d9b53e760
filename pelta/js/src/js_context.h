// The context behind IContext: a global of its own on its runtime's engine,
// the scope chain over it, the budget of the running evaluation and the
// reports gathered during a call for the caller's thread.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "js_engine.h"
#include "pelta/js/context.h"
#include "pelta/js/error_handler.h"
#include "scope_chain_node.h"
#include "script_budget.h"

namespace pelta::js::impl {

class Runtime;

class Context final : public IContext, public EngineClient {
public:
  static constexpr unsigned kMinStackChunkSize = 16384;
  static constexpr const char* kRootScopeName = "__PELTA_JS_ROOT_SCOPE";

  // One script error or warning, as the handler receives it.
  struct Report {
    unsigned kind = IErrorHandler::e_error;
    std::string message;
    unsigned line = 0;
    std::string lineText;
    std::string tokenText;
  };

  Context(std::shared_ptr<Runtime> runtime, unsigned stackChunkSize);
  ~Context() override;
  // Makes the global and the root scope; false on an engine failure.
  bool Open();
  // The engine-wide warning reporter, branch (interrupt) callback and the
  // watch that tells loop turns from returns; false when the engine cannot.
  static bool InstallEngineHooks(JSContext* cx);

  // Value trees deeper than this are refused both ways: their conversion and
  // their destruction recurse on a thread's stack.
  static constexpr unsigned kMaxValueDepth = 256;

  // Appends the statements that write `value` to `path`; false (nothing
  // usable appended) for a pair without a text key or a tree nested too deep.
  static bool BuildAssignScript(const std::string& path, const std::shared_ptr<IBase>& value,
                                std::string& script);

  std::shared_ptr<IRuntime> GetRuntime() const override;
  unsigned GetStackChunkSize() const override { return m_stackChunkSize; }
  void SetMaxBranches(unsigned maxBranches) override { m_budget.SetLimit(maxBranches); }
  unsigned GetMaxBranches() const override { return m_budget.Limit(); }
  void SetStrict(bool strict) override { m_strict = strict; }
  bool IsStrict() const override { return m_strict; }
  std::shared_ptr<IString> Evaluate(const char* script, const char* scope) override;
  std::shared_ptr<IBase> EvaluateValue(const char* script, const char* scope) override;
  bool Assign(const char* name, const std::shared_ptr<IBase>& value, const char* scope) override;
  void GC() override;
  void SetErrorHandler(std::weak_ptr<IErrorHandler> handler) override;
  bool PushScope(const char* name) override;
  std::shared_ptr<IString> PopScope() override;
  std::shared_ptr<IString> GetScopeName(bool fullPath) override;
  bool HasScope(const char* name) override;
  bool NewScope(const char* parentScope, const char* name) override;
  bool DeleteScope(const char* parentScope, const char* name) override;

  void CloseOnEngine(JSContext* cx) override;

private:
  friend struct ContextOps; // the engine-side half, in the source file

  // A global with the standard classes that leads back here; null when the
  // heap has no room for one.
  JSObject* NewGlobal(JSContext* cx);

  // Runs `body` on the engine thread inside this context's global, then
  // hands the reports it gathered to the handler (or the trace) here.
  void Call(const std::function<void(JSContext*)>& body);
  void Deliver(const std::vector<Report>& reports);

  const std::shared_ptr<Runtime> m_runtime;
  Engine& m_engine;
  const unsigned m_stackChunkSize;
  std::atomic<bool> m_strict{false};

  std::mutex m_handlerMutex;
  std::weak_ptr<IErrorHandler> m_handler;

  // Engine thread only.
  std::shared_ptr<ScopeChainNode> m_root;
  std::shared_ptr<ScopeChainNode> m_current;
  std::vector<Report>* m_reports = nullptr; // the running call's
  ScriptBudget m_budget; // its limit is set from any thread
};

} // namespace pelta::js::impl
