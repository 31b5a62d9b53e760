// Subdialogs, objects and their parameters.
#include "exec_subdialog.h"

#include "exec_content.h"
#include "exec_document.h"
#include "exec_elem_factory.h"
#include "execute_context.h"
#include "pelta/js/context.h"
#include "pelta/pair.h"
#include "pelta/string.h"
#include "pelta/vxml/interpreter_handler.h"
#include "runtime/xml.h"
#include "session_context.h"
#include "vxml_document.h"
#include "vxml_names.h"

namespace pelta::vxml::impl {

namespace {

// Each parameter is an IPair: the name as an IString first, the value second, added after any
// entries already present.
void AppendPair(IArray& params, const std::string& name, std::shared_ptr<IBase> value) {
  auto pair = IPair::New();
  pair->SetFirst(IString::New(name));
  pair->SetSecond(std::move(value));
  params.Append(std::move(pair));
}

} // namespace

// Only direct "param" children count, in document order; a non-empty "value" is taken as a literal
// string and "expr" is then ignored, else "expr" is evaluated in the owner's script. A missing
// name, or neither attribute, raises error.semantic at that param, leaving earlier entries in
// params.
void ReadParams(ExecElem& owner, IArray& params) {
  ExecuteContext& context = *owner.GetContext();
  const rt::XmlElement* element = owner.GetElement();
  for (size_t i = 0; i < element->GetSize(); ++i) {
    const rt::XmlNode* node = element->GetChild(i);
    if (!node->IsElement() || !SameName(static_cast<const rt::XmlElement*>(node)->GetName(), "param"))
      continue;
    const auto* param = static_cast<const rt::XmlElement*>(node);
    const std::string name = param->GetAttribute(kAttrName);
    if (name.empty())
      throw Event{kEventErrorSemantic, "'name' attribute missing", param};
    const std::string value = param->GetAttribute("value");
    if (!value.empty()) {
      AppendPair(params, name, IString::New(value));
      continue;
    }
    const std::string expr = param->GetAttribute("expr");
    if (expr.empty())
      throw Event{kEventErrorSemantic, "value/expr attribute missing", param};
    std::shared_ptr<IBase> evaluated = context.GetScript()->EvaluateValue(expr.c_str());
    // A null result is reported as a script error against the param element.
    if (!evaluated)
      ThrowScriptError(context, param);
    AppendPair(params, name, std::move(evaluated));
  }
}

ExecSubDialog::ExecSubDialog(std::shared_ptr<ExecuteContext> context, rt::XmlElement* element)
    : ExecFormItem(std::move(context), element) {
  // Counted on construction, not on start, so every live subdialog item adds to the depth Run
  // compares with the session maximum.
  SessionContext& session = *GetContext()->GetSession();
  session.SetSubdialogDepth(session.GetSubdialogDepth() + 1);
}

ExecSubDialog::~ExecSubDialog() {
  // The nested dialogue's scopes go before its context.
  m_childApplication.reset();
  m_childContext.reset();
  SessionContext& session = *GetContext()->GetSession();
  session.SetSubdialogDepth(session.GetSubdialogDepth() - 1);
}

bool ExecSubDialog::Execute() {
  // An event caught on an earlier call is handled on this one, after that call returned true for
  // it.
  if (!m_pending.Empty()) {
    m_pending.Handle(*this);
    return false;
  }
  try {
    return Run();
  } catch (const Event& event) {
    m_pending.Store(event);
    return true;
  } catch (const Return&) {
    return Returned();
  }
}

// The first call runs children and builds the nested dialogue; each later call steps the nested
// application once, returning true while it continues.
bool ExecSubDialog::Run() {
  InitItem();
  if (m_started) {
    if (!m_childApplication)
      return false;
    if (m_childApplication->Execute())
      return true;
    // The nested application stopped without executing return, so noinput is raised.
    throw Event{kEventNoinput, {}, GetElement()};
  }
  const SessionContext& session = *GetContext()->GetSession();
  // With a maximum of 2, a lone subdialog item sees depth 1 and proceeds; a second one alive at
  // the same time sees 2 and is refused.
  if (session.GetSubdialogDepth() >= session.GetMaxStackDepth())
    throw Event{kEventErrorSemantic, "max subdialog depth exceed", GetElement()};
  ExecuteChildren();
  Setup();
  m_started = true;
  return true;
}

void ExecSubDialog::Setup() {
  ExecuteContext& context = *GetContext();
  const std::string src = AttributeOrExpr(context, GetElement(), "src", "srcexpr", GetElement());
  if (src.empty())
    throw Event{kEventErrorSemantic, "'src' attribute missing", GetElement()};
  // Resolved against the current document's folder; an empty file part means this same document.
  const GotoNext target = SplitTarget(context.GetDocumentDir(), src, nullptr);
  if (target.file.empty() && target.dialog.empty())
    throw Event{kEventErrorSemantic, "'src' attribute invalid", GetElement()};
  std::shared_ptr<ExecuteContext> child = context.GetSession()->CreateExecuteContext();
  // Never run without a context of its own.
  if (!child)
    throw Event{kEventErrorSemantic, "failed to create subdialog context", GetElement()};
  if (target.file.empty()) {
    child->SetDocument(context.GetDocument());
  } else {
    auto document = std::make_shared<VXML>();
    if (!document->Load(target.file))
      throw Event{kEventErrorBadfetch, BadDocumentMessage(target.file), GetElement()};
    child->SetDocument(std::move(document));
  }
  child->SetStartDialog(target.dialog);
  auto params = IArray::New();
  const std::string namelist = GetElement()->GetAttribute("namelist");
  // Namelist values go first, then the param pairs, and the nested dialogue receives them in that
  // order.
  if (!namelist.empty()) {
    const std::shared_ptr<IArray> values = NamelistResult(context, namelist, GetElement());
    for (unsigned i = 0; i < values->Count(); ++i)
      params->Append(values->At(i));
  }
  ReadParams(*this, *params);
  child->SetDialogParams(std::move(params));
  // Kept apart from the application so Returned can read the result or returned event after the
  // nested run.
  m_childContext = child;
  m_childApplication = MakeExecElem<ExecApplication>(std::move(child), nullptr);
}

bool ExecSubDialog::Returned() {
  ExecuteContext& context = *GetContext();
  const std::string name = GetItemName(GetElement());
  // A returned event still gives the item variable a fresh object before being rethrown as raised
  // by this element.
  if (!m_childContext->GetReturnedEventName().empty()) {
    EvaluateOrThrow(context, name + "=new Object()", GetElement());
    throw Event{m_childContext->GetReturnedEventName(), m_childContext->GetReturnedEventMessage(), GetElement()};
  }
  if (const std::shared_ptr<IBase> result = m_childContext->GetResult()) {
    if (!context.GetScript()->Assign(name.c_str(), result))
      ThrowScriptError(context, GetElement());
  } else {
    EvaluateOrThrow(context, name + "=new Object()", GetElement());
  }
  RunFilled();
  return false;
}

ExecObject::ExecObject(std::shared_ptr<ExecuteContext> context, rt::XmlElement* element)
    : ExecFormItem(std::move(context), element), m_params(IArray::New()) {}

ExecObject::~ExecObject() = default;

// Two calls: the first runs children and reads params, the second asks the host for the object;
// m_paramsRead stops params from being appended twice if the first branch runs again.
bool ExecObject::Execute() {
  if (!m_pending.Empty()) {
    m_pending.Handle(*this);
    return false;
  }
  try {
    InitItem();
    if (!m_requested) {
      ExecuteChildren();
      if (!m_paramsRead) {
        m_paramsRead = true;
        ReadParams(*this, *m_params);
      }
      m_requested = true;
      return true;
    }
    ExecuteContext& context = *GetContext();
    std::shared_ptr<IBase> object;
    // No handler, or a null object from it, ends in error.unsupported.objectname.
    if (auto host = context.GetSession()->GetHandler())
      object = host->CreateObject(GetElement()->GetAttribute("classid"), m_params);
    if (!object)
      throw Event{"error.unsupported.objectname", {}, GetElement()};
    if (!context.GetScript()->Assign(GetItemName(GetElement()).c_str(), object))
      ThrowScriptError(context, GetElement());
    RunFilled();
    return false;
  } catch (const Event& event) {
    m_pending.Store(event);
    return true;
  }
}

namespace {
// Registers both executors during static initialisation; the flag is otherwise unread.
const bool g_bound = BindExecElem<ExecSubDialog>(e_execSubDialog) && BindExecElem<ExecObject>(e_execObject);
} // namespace

} // namespace pelta::vxml::impl
