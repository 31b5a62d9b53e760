// The session and the making of its document runs.
#include "session_context.h"

#include <algorithm>

#include "execute_context.h"
#include "pelta/js/context.h"
#include "pelta/js/runtime.h"
#include "pelta/vxml/interpreter_handler.h"
#include "trace_line.h"
#include "vxml_names.h"

namespace pelta::vxml::impl {

namespace {
constexpr const char* kNoScriptContext = "failed to create script context";
}

SessionContext::SessionContext(SessionSettings settings) : m_settings(std::move(settings)) {}

SessionContext::~SessionContext() = default;

unsigned SessionContext::GetMaxStackDepth() const {
  // For example, a host limit of 100 gives 64, and a limit of 10 stays 10.
  return std::min(m_settings.maxStackDepth, kMaxStackDepthCeiling);
}

std::shared_ptr<ExecuteContext> SessionContext::CreateExecuteContext() {
  std::shared_ptr<js::IContext> script =
      m_settings.runtime ? m_settings.runtime->NewContext(m_settings.stackChunkSize) : nullptr;
  if (!script) {
    // The failure goes both to the trace and, if the host object still exists, to its handler.
    PELTA_ERR(kNoScriptContext);
    if (auto handler = GetHandler())
      handler->OnError(kEventErrorSemantic, kNoScriptContext, "");
    return nullptr;
  }
  script->SetStrict(true);
  script->SetMaxBranches(m_settings.maxBranches);
  // shared_from_this requires the session to be owned by a shared_ptr; otherwise this throws.
  auto context = std::make_shared<ExecuteContext>(shared_from_this(), script);
  // Set before the init script runs, so that a failure of that script can be reported from
  // context->GetLastError.
  script->SetErrorHandler(context);
  if (m_settings.initScript.empty())
    return context;
  // The session scope is the current one.
  if (script->Evaluate(m_settings.initScript.c_str()))
    return context;
  if (auto handler = GetHandler())
    handler->OnError(kEventErrorSemantic, context->GetLastError(), "");
  // The context made above is dropped, so the host gets no run at all when the init script fails.
  return nullptr;
}

} // namespace pelta::vxml::impl
