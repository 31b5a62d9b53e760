// IContext on the engine: globals, scopes as plain objects of the scope
// class, evaluation through an environment chain within the script budget,
// and error reports carried back to the caller's thread. Value trees cross
// in value_tree (out of scripts) and assign_script (into them).
#include "js_context.h"

#include <jsapi.h>
#include <js/CompilationAndEvaluation.h>
#include <js/ErrorReport.h>
#include <js/Exception.h>
#include <js/GlobalObject.h>
#include <js/Interrupt.h>
#include <js/Object.h>
#include <js/PropertyAndElement.h>
#include <js/Realm.h>
#include <js/SourceText.h>
#include <js/Warnings.h>

#include "js_runtime.h"
#include "loop_watch.h"
#include "js_string_value.h"
#include "runtime/trace.h"
#include "utf16.h"
#include "value_tree.h"

namespace pelta::js {

IContext::~IContext() = default;
IErrorHandler::~IErrorHandler() = default;

namespace impl {

namespace {

constexpr char kModule[] = "js_context";
constexpr unsigned kReportTraceLevel = 2;
// Application slot of the global that leads back to its Context.
constexpr uint32_t kContextSlot = 0;

const JSClass kGlobalClass = {"__PELTA_JS_GLOBAL_CLASS", JSCLASS_GLOBAL_FLAGS,
                              &JS::DefaultGlobalClassOps, nullptr, nullptr, nullptr};

// Indexes the kind into the word table, so kind 2 gives "exception"; any kind of 4 or more falls
// back to "error".
const char* KindWord(unsigned kind) {
  static const char* const kWords[] = {"error", "warning", "exception", "strict"};
  return kind < 4 ? kWords[kind] : "error";
}

// Gives null unless the current global was made by NewGlobal and its slot still holds a pointer.
// The slot is undefined once CloseOnEngine has cleared it, so engine-wide hooks stop finding a
// closed context.
Context* ContextOf(JSContext* cx) {
  JSObject* global = JS::CurrentGlobalOrNull(cx);
  if (!global || JS::GetClass(global) != &kGlobalClass)
    return nullptr;
  const JS::Value v = JS::GetReservedSlot(global, kContextSlot);
  return v.isUndefined() ? nullptr : static_cast<Context*>(v.toPrivate());
}

// The fallback stands in when the engine report has no message. The token text is the rest of the
// source line from the token offset: in "a = b +;" an offset of 7 gives ";". An offset past the
// line's end leaves the token text empty.
Context::Report ReportFrom(const JSErrorReport& r, unsigned kind, const char* fallback) {
  Context::Report report;
  report.kind = kind;
  report.message = r.message() ? r.message().c_str() : fallback;
  report.line = r.lineno;
  if (r.linebuf()) {
    const std::u16string_view line(r.linebuf(), r.linebufLength());
    report.lineText = Utf16ToUtf8(line);
    if (r.tokenOffset() <= line.size())
      report.tokenText = Utf16ToUtf8(line.substr(r.tokenOffset()));
  }
  return report;
}

void TraceReport(const Context::Report& r) {
  PTRACE(kReportTraceLevel, kModule, "INFO\tjs::Context " << KindWord(r.kind) << " '" << r.message
                                     << "' line:" << r.line << " linetxt:" << r.lineText
                                     << " tokentxt:" << r.tokenText);
}

} // namespace

// Engine-thread work of a Context.
struct ContextOps {
  // During a Call, m_reports points at that call's vector, which Call delivers on the caller's
  // thread afterwards. Any other time the report only goes to the trace.
  static void AddReport(Context& c, Context::Report report) {
    if (c.m_reports) {
      c.m_reports->push_back(std::move(report));
      return;
    }
    TraceReport(report); // outside a call: no handler may run on the engine thread
  }

  // Turns the pending exception, if any, into a report and clears it.
  static void TakeException(Context& c, JSContext* cx) {
    if (!JS_IsExceptionPending(cx))
      return;
    if (JS_IsThrowingOutOfMemory(cx)) {
      JS_ClearPendingException(cx);
      AddReport(c, {IErrorHandler::e_error, "out of memory", 0, {}, {}});
      return;
    }
    JS::ExceptionStack exception(cx);
    // When the exception stack cannot be stolen, the exception is dropped without any report.
    if (!JS::StealPendingExceptionStack(cx, &exception)) {
      JS_ClearPendingException(cx);
      return;
    }
    // Thrown objects that carry an engine error type (such as a TypeError) count as exceptions.
    // Any other thrown value, like a plain string, counts as an error.
    const unsigned kind = JS_GetErrorType(exception.exception()).isSome() ? IErrorHandler::e_exception
                                                                           : IErrorHandler::e_error;
    // No side effects: a thrown object's own toString would run script here.
    JS::ErrorReportBuilder builder(cx);
    // If the builder fails, whatever it left pending is cleared and a generic message with the
    // computed kind is recorded instead.
    if (!builder.init(cx, exception, JS::ErrorReportBuilder::NoSideEffects) || !builder.report()) {
      JS_ClearPendingException(cx);
      AddReport(c, {kind, "uncaught exception", 0, {}, {}});
      return;
    }
    // The builder's string form of the thrown value is the fallback message for a report that
    // carries none.
    AddReport(c, ReportFrom(*builder.report(), kind, builder.toStringResult().c_str()));
  }

  // Passes `allowed` on; when the budget refuses, says why.
  static bool Spend(Context& c, bool allowed) {
    if (!allowed)
      AddReport(c, {IErrorHandler::e_error, c.m_budget.Message(), 0, {}, {}});
    return allowed;
  }

  // The reactions the evaluation queued. Draining the queue is a loop of
  // the engine's own: each reaction is a turn, so a reaction that queues
  // itself again cannot run for ever.
  static void RunPromiseJobs(Context& c, JSContext* cx) {
    // Before each reaction, the budget, the engine's stop flag and one budget turn are checked. A
    // refusal makes the queue drop every remaining reaction. A reaction that throws is reported
    // through TakeException, and draining goes on.
    c.m_engine.RunJobs(
        cx, [&] { return !c.m_budget.Spent() && !c.m_engine.Stopping() && Spend(c, c.m_budget.Turn()); },
        [&](JSContext* cx) { TakeException(c, cx); });
  }

  // Returning false ends the running script with no catchable exception. A limit of 0 means no
  // budget applies, so the callback lets the script continue without spending.
  static bool OnInterrupt(JSContext* cx) {
    Engine* engine = Engine::From(cx);
    if (engine && engine->Stopping())
      return false;
    Context* c = ContextOf(cx);
    if (!c || c->m_budget.Limit() == 0)
      return true;
    if (!Spend(*c, c->m_budget.Check(cx)))
      return false;
    // A stop asked for while the watch ran.
    if (engine && engine->Stopping())
      return false;
    // Asks for the callback again, so the budget keeps being checked at the engine's next
    // interrupt check.
    JS_RequestInterruptCallback(cx);
    return true;
  }

  static void OnWarning(JSContext* cx, JSErrorReport* report) {
    Context* c = ContextOf(cx);
    // A stopped evaluation ends with the engine's "terminated" warning; the
    // budget's report already says why.
    if (!c || !report || c->m_budget.Spent())
      return;
    // Warnings get an empty fallback message and are always filed with the warning kind.
    AddReport(*c, ReportFrom(*report, IErrorHandler::e_warning, ""));
  }

  static bool RunScript(Context& c, JSContext* cx, const char* text, const ScopeChainNode& scope,
                        JS::MutableHandleValue result) {
    // The budget is reset for every evaluation, even one that does nothing. A null text then
    // fails, and an empty text succeeds with undefined.
    c.m_budget.BeginEvaluation(cx);
    result.setUndefined();
    if (!text)
      return false;
    if (!*text)
      return true;
    const std::u16string source16 = Utf8ToUtf16(text);
    JS::SourceText<char16_t> source;
    // The source is borrowed, so source16 must outlive the evaluation; it does, as a local of this
    // call.
    if (!source.init(cx, source16.data(), source16.size(), JS::SourceOwnership::Borrowed)) {
      TakeException(c, cx);
      return false;
    }
    JS::CompileOptions options(cx);
    // Scripts carry no file name, and report line numbers count from 1.
    options.setFileAndLine("", 1);
    bool ok = false;
    if (&scope == c.m_root.get()) {
      ok = JS::Evaluate(cx, options, source, result);
    } else {
      // Innermost first; the global closes the chain by itself.
      JS::RootedObjectVector chain(cx);
      // The chain runs from the given scope up to, but not including, the root. With root, a, b
      // and scope b, the chain is [b, a], and the global ends the lookup.
      for (const ScopeChainNode* node = &scope; node && node != c.m_root.get(); node = node->Parent().get())
        if (!chain.append(node->Value())) {
          JS_ReportOutOfMemory(cx);
          TakeException(c, cx);
          return false;
        }
      ok = JS::Evaluate(cx, chain, options, source, result);
    }
    if (!ok)
      TakeException(c, cx);
    return ok;
  }

  static std::shared_ptr<ScopeChainNode> FindScope(Context& c, JSContext* cx, const char* name) {
    // A null or empty name means the current scope. Any other name is evaluated as a script in the
    // current scope, so "a.b" resolves through the properties DefineScope puts on each parent.
    if (!name || !*name)
      return c.m_current;
    JS::RootedValue found(cx);
    if (!RunScript(c, cx, name, *c.m_current, &found) || !found.isObject())
      return nullptr;
    JSObject* object = &found.toObject();
    // The value must be a scope-class object or the root global. It is then matched by walking
    // `child` links down from the root.
    if (JS::GetClass(object) != &kScopeClass && object != c.m_root->Value())
      return nullptr;
    for (auto node = c.m_root; node; node = node->child)
      if (node->Value() == object)
        return node;
    return nullptr;
  }

  static JSObject* NewScopeObject(JSContext* cx) {
    // The null prototype means names looked up through a scope object never reach
    // Object.prototype's properties.
    return JS_NewObjectWithGivenProto(cx, &kScopeClass, nullptr);
  }

  static bool DefineScope(JSContext* cx, JSObject* parent, const std::string& name, JSObject* scope) {
    JS::RootedObject parentObject(cx, parent);
    JS::RootedObject scopeObject(cx, scope);
    const std::u16string name16 = Utf8ToUtf16(name);
    // Not permanent: the engine could never define the name again when a
    // scope of it is pushed after a pop.
    return JS_DefineUCProperty(cx, parentObject, name16.data(), name16.size(), scopeObject,
                               JSPROP_ENUMERATE | JSPROP_READONLY);
  }

  static void RemoveScope(JSContext* cx, JSObject* parent, const std::string& name) {
    JS::RootedObject parentObject(cx, parent);
    const std::u16string name16 = Utf8ToUtf16(name);
    JS::ObjectOpResult ignored;
    // The delete's outcome is ignored, so a refused delete leaves the property in place while the
    // node is already gone.
    JS_DeleteUCProperty(cx, parentObject, name16.data(), name16.size(), ignored);
  }

  static bool DeleteScope(Context& c, JSContext* cx, const char* parentScope, const char* name) {
    auto parent = FindScope(c, cx, parentScope);
    if (!parent || !name)
      return false;
    // Only nodes made by NewScope are in namedChildren, so a name made by PushScope is never found
    // here.
    auto it = parent->namedChildren.find(name);
    if (it == parent->namedChildren.end())
      return false;
    parent->namedChildren.erase(it);
    RemoveScope(cx, parent->Value(), name);
    return true;
  }
};

Context::Context(std::shared_ptr<Runtime> runtime, unsigned stackChunkSize)
    : m_runtime(std::move(runtime)), m_engine(m_runtime->GetEngine()), m_stackChunkSize(stackChunkSize) {}

// Roots go on the engine thread before the runtime (last member) can go.
Context::~Context() {
  // Engine::Run refuses once the engine is stopping or its context is gone, so this close then
  // does nothing.
  m_engine.Run([this](JSContext* cx) { CloseOnEngine(cx); });
}

JSObject* Context::NewGlobal(JSContext* cx) {
  JS::RealmOptions options;
  JS::RootedObject global(cx, JS_NewGlobalObject(cx, &kGlobalClass, nullptr, JS::FireOnNewGlobalHook, options));
  if (!global) {
    JS_ClearPendingException(cx);
    return nullptr;
  }
  JSAutoRealm realm(cx, global);
  // The slot is set only after the realm is entered, and it is cleared again if the standard
  // classes fail. That way no failed global leads back to this context.
  JS::SetReservedSlot(global, kContextSlot, JS::PrivateValue(this));
  if (!JS::InitRealmStandardClasses(cx)) {
    JS::SetReservedSlot(global, kContextSlot, JS::UndefinedValue());
    JS_ClearPendingException(cx);
    return nullptr;
  }
  return global;
}

bool Context::Open() {
  bool opened = false;
  m_engine.Run([&](JSContext* cx) {
    JS::RootedObject global(cx, NewGlobal(cx));
    if (!global) {
      // Opening a global does not collect the realms of closed contexts
      // first: a runtime that opens contexts one after another would fill
      // its heap with dead globals. Collect once, then try again.
      JS_GC(cx);
      global = NewGlobal(cx);
    }
    if (!global)
      return;
    // Root and current start as the same node with no parent; PopScope never moves above it.
    m_root = m_current = std::make_shared<ScopeChainNode>(kRootScopeName, nullptr, cx, global);
    // CloseOnEngine detaches this client again.
    m_engine.Attach(this);
    opened = true;
  });
  return opened;
}

void Context::CloseOnEngine(JSContext* cx) {
  // After the first close m_root is null, so a second close, from the destructor or the engine's
  // shutdown, returns at once.
  if (!m_root)
    return;
  JS::RootedObject global(cx, m_root->Value());
  // The slot is cleared first, so warnings and interrupts that arrive during the rest of the close
  // no longer reach this context.
  JS::SetReservedSlot(global, kContextSlot, JS::UndefinedValue());
  m_budget.Close(cx, global);
  // Unlinked from the current scope upwards, so no node frees a long chain
  // below it by recursion.
  for (auto node = m_current; node; node = node->Parent()) {
    node->child.reset();
    node->namedChildren.clear();
  }
  m_current.reset();
  m_root.reset();
  m_engine.Detach(this);
}

bool Context::InstallEngineHooks(JSContext* cx) {
  // Both hooks are engine-wide and find their context through ContextOf, so one installation
  // serves every context on the engine.
  JS::SetWarningReporter(cx, &ContextOps::OnWarning);
  return LoopWatch::Install(cx) && JS_AddInterruptCallback(cx, &ContextOps::OnInterrupt);
}

void Context::Call(const std::function<void(JSContext*)>& body) {
  // The vector lives on the caller's stack, and m_reports points at it only while the body runs.
  // Reports are therefore handed to the handler on the calling thread, after Engine::Run has
  // returned.
  std::vector<Report> reports;
  m_engine.Run([&](JSContext* cx) {
    if (!m_root)
      return;
    JS::RootedObject global(cx, m_root->Value());
    JSAutoRealm realm(cx, global);
    m_reports = &reports;
    // A budget that cannot begin is reported as out of memory, and the body does not run.
    if (!m_budget.BeginCall(cx, global)) {
      JS_ClearPendingException(cx);
      ContextOps::AddReport(*this, {IErrorHandler::e_error, "out of memory", 0, {}, {}});
      m_reports = nullptr;
      return;
    }
    try {
      body(cx);
      // Exceptions from the body are taken before reactions run, so each reaction starts with
      // nothing pending. The last TakeException catches anything the drain left.
      ContextOps::TakeException(*this, cx);
      ContextOps::RunPromiseJobs(*this, cx);
    } catch (...) {
      // On a C++ exception, queued reactions are dropped so they cannot run in a later call. The
      // rethrow makes Engine::Invoke fail the call, yet the reports gathered so far are still
      // delivered.
      m_engine.DropJobs();
      ContextOps::TakeException(*this, cx);
      m_reports = nullptr;
      throw;
    }
    ContextOps::TakeException(*this, cx);
    m_reports = nullptr;
  });
  Deliver(reports);
}

void Context::Deliver(const std::vector<Report>& reports) {
  if (reports.empty())
    return;
  std::shared_ptr<IErrorHandler> handler;
  {
    std::lock_guard<std::mutex> lock(m_handlerMutex);
    handler = m_handler.lock();
  }
  for (const Report& r : reports) {
    // With no handler set, or one that has expired, each report goes to the trace instead.
    if (handler) {
      handler->OnScriptError(r.kind, r.message.c_str(), r.line, r.lineText.c_str(), r.tokenText.c_str());
      continue;
    }
    TraceReport(r);
  }
}

std::shared_ptr<IRuntime> Context::GetRuntime() const { return m_runtime; }

void Context::SetErrorHandler(std::weak_ptr<IErrorHandler> handler) {
  std::lock_guard<std::mutex> lock(m_handlerMutex);
  m_handler = std::move(handler);
}

std::shared_ptr<IString> Context::Evaluate(const char* script, const char* scope) {
  std::shared_ptr<IString> result;
  // The result stays null when the scope is not found, the script fails or the value cannot become
  // UTF-8; the reason arrives as a report.
  Call([&](JSContext* cx) {
    auto node = ContextOps::FindScope(*this, cx, scope);
    if (!node)
      return;
    JS::RootedValue value(cx);
    std::string text;
    if (!ContextOps::RunScript(*this, cx, script, *node, &value) || !ToUtf8(cx, value, text))
      return;
    result = IString::New(text);
  });
  return result;
}

std::shared_ptr<IBase> Context::EvaluateValue(const char* script, const char* scope) {
  std::shared_ptr<IBase> result;
  Call([&](JSContext* cx) {
    auto node = ContextOps::FindScope(*this, cx, scope);
    if (!node)
      return;
    JS::RootedValue value(cx);
    if (!ContextOps::RunScript(*this, cx, script, *node, &value))
      return;
    // Trees deeper than kMaxValueDepth are refused, and conversion failures become reports through
    // TakeException.
    result = ToValueTree(cx, value, kMaxValueDepth, [&](JSContext* cx) { ContextOps::TakeException(*this, cx); });
  });
  return result;
}

bool Context::Assign(const char* name, const std::shared_ptr<IBase>& value, const char* scope) {
  if (!name)
    return false;
  bool assigned = false;
  Call([&](JSContext* cx) {
    auto node = ContextOps::FindScope(*this, cx, scope);
    if (!node)
      return;
    std::string script;
    // The value is written by running generated statements in the scope, so the write is subject
    // to the same budget and reports as any script.
    if (!BuildAssignScript(name, value, script))
      return;
    JS::RootedValue ignored(cx);
    assigned = ContextOps::RunScript(*this, cx, script.c_str(), *node, &ignored);
  });
  return assigned;
}

void Context::GC() {
  // The collection runs inside this context's realm, with a fresh budget.
  Call([](JSContext* cx) { JS_GC(cx); });
}

bool Context::PushScope(const char* name) {
  if (!name || !*name)
    return false;
  bool pushed = false;
  Call([&](JSContext* cx) {
    JS::RootedObject object(cx, ContextOps::NewScopeObject(cx));
    if (!object)
      return;
    // The node is made before the define but only linked afterwards. A failed define discards it
    // and leaves the current scope unchanged.
    auto node = std::make_shared<ScopeChainNode>(name, m_current, cx, object);
    if (!ContextOps::DefineScope(cx, m_current->Value(), name, object))
      return;
    // A child that was already pushed below the current scope is replaced here.
    m_current->child = node;
    m_current = node;
    pushed = true;
  });
  return pushed;
}

std::shared_ptr<IString> Context::PopScope() {
  std::string name;
  Call([&](JSContext*) {
    // At the root nothing is popped, and the returned name is empty.
    if (m_current == m_root)
      return;
    auto popped = m_current;
    m_current = popped->Parent();
    // Dropping `child` releases the parent's hold on the popped node.
    m_current->child.reset();
    // The parent keeps its property: the popped scope stays readable there
    // by name until a scope of that name is pushed again and replaces it.
    name = popped->Name();
  });
  return IString::New(name);
}

std::shared_ptr<IString> Context::GetScopeName(bool fullPath) {
  std::string name;
  Call([&](JSContext*) {
    if (!fullPath) {
      name = m_current->Name();
      return;
    }
    // With root, a and b pushed, the full path is "__PELTA_JS_ROOT_SCOPE.a.b".
    for (auto node = m_root; node; node = node->child)
      name += (node == m_root ? "" : ".") + node->Name();
  });
  return IString::New(name);
}

bool Context::HasScope(const char* name) {
  bool found = false;
  // A null or empty name is always found (the current scope); any other name is evaluated as a
  // script.
  Call([&](JSContext* cx) { found = ContextOps::FindScope(*this, cx, name) != nullptr; });
  return found;
}

bool Context::NewScope(const char* parentScope, const char* name) {
  if (!name || !*name)
    return false;
  bool made = false;
  Call([&](JSContext* cx) {
    // A same-named child is removed first, so the property is defined again and the node replaced.
    // Its failure, when no such child exists, is ignored.
    ContextOps::DeleteScope(*this, cx, parentScope, name);
    // The parent is looked up again, which evaluates its name a second time.
    auto parent = ContextOps::FindScope(*this, cx, parentScope);
    if (!parent)
      return;
    JS::RootedObject object(cx, ContextOps::NewScopeObject(cx));
    if (!object)
      return;
    auto node = std::make_shared<ScopeChainNode>(name, parent, cx, object);
    if (!ContextOps::DefineScope(cx, parent->Value(), name, object))
      return;
    // Named children hang off their parent only through this map, never on the `child` line that
    // PushScope and PopScope walk.
    parent->namedChildren[name] = node;
    made = true;
  });
  return made;
}

bool Context::DeleteScope(const char* parentScope, const char* name) {
  bool deleted = false;
  Call([&](JSContext* cx) { deleted = ContextOps::DeleteScope(*this, cx, parentScope, name); });
  return deleted;
}

} // namespace impl
} // namespace pelta::js
