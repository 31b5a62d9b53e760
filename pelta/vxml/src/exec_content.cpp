// Variables, logging, events, transfers and settings.
#include "exec_content.h"

#include "exec_elem_factory.h"
#include "exec_form.h"
#include "execute_context.h"
#include "leveled_property.h"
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

constexpr const char* kAttrExpr = "expr";
constexpr const char* kAttrValue = "value";
constexpr const char* kAttrNamelist = "namelist";
// Put into the log message for a value element whose expression is missing or fails.
constexpr const char* kUnknownValue = " ? ";

std::string AttributeOrExpr(ExecElem& exec, const char* attribute, const char* exprAttribute) {
  return impl::AttributeOrExpr(*exec.GetContext(), exec.GetElement(), attribute, exprAttribute, exec.GetElement());
}

// Splits on spaces, tabs and line breaks and drops empty words: " a  b\n" gives "a" and "b", a
// blank text none. At the last word `end` is npos, so substr takes the rest and the loop ends.
std::vector<std::string> SplitSpaces(const std::string& text) {
  std::vector<std::string> words;
  size_t at = 0;
  while ((at = text.find_first_not_of(" \t\r\n", at)) != std::string::npos) {
    const size_t end = text.find_first_of(" \t\r\n", at);
    words.push_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

// The text of a script, or empty when it fails; never raises.
std::string TryEvaluate(ExecuteContext& context, const std::string& script, bool& ok) {
  // A script error reads as ok false with an empty string, so the caller can fall back.
  const auto result = context.GetScript()->Evaluate(script.c_str());
  ok = bool(result);
  return ok ? result->c_str() : std::string();
}

} // namespace

// Each name becomes a pair of the name and its script value; a name that evaluates to nothing goes
// to ThrowScriptError.
std::shared_ptr<IArray> NamelistResult(ExecuteContext& context, const std::string& namelist,
                                       const rt::XmlElement* element) {
  auto result = IArray::New();
  for (const std::string& name : SplitSpaces(namelist)) {
    std::shared_ptr<IBase> value = context.GetScript()->EvaluateValue(name.c_str());
    if (!value)
      ThrowScriptError(context, element);
    auto pair = IPair::New();
    pair->SetFirst(IString::New(name));
    pair->SetSecond(std::move(value));
    result->Append(std::move(pair));
  }
  return result;
}

bool ExecVar::Execute() {
  const std::string name = GetElement()->GetAttribute(kAttrName);
  // A var with no name is ignored, where assign raises instead.
  if (name.empty())
    return false;
  const std::string expr = GetElement()->GetAttribute(kAttrExpr);
  // "var x" declares it undefined; with an expr it becomes "var x=expr". Returning false ends the
  // loop a caller runs Execute in, as ExecIf does.
  EvaluateOrThrow(*GetContext(), expr.empty() ? "var " + name : "var " + name + "=" + expr, GetElement());
  return false;
}

bool ExecAssign::Execute() {
  const std::string name = GetElement()->GetAttribute(kAttrName);
  // Both name and expr are required; a missing one raises error.semantic.
  if (name.empty())
    throw Event{kEventErrorSemantic, "'name' attribute missing", GetElement()};
  const std::string expr = GetElement()->GetAttribute(kAttrExpr);
  if (expr.empty())
    throw Event{kEventErrorSemantic, "'expr' attribute missing", GetElement()};
  EvaluateOrThrow(*GetContext(), name + "=" + expr, GetElement());
  return false;
}

bool ExecScript::Execute() {
  // An external script raises error.unsupported.fetch; only the element's own text is run.
  if (!GetElement()->GetAttribute("src").empty())
    throw Event{"error.unsupported.fetch", "'src' attribute unsupported now", GetElement()};
  EvaluateOrThrow(*GetContext(), GetElement()->GetData(), GetElement());
  return false;
}

bool ExecLog::Execute() {
  ExecuteContext& context = *GetContext();
  std::string label = GetElement()->GetAttribute("label");
  // Without a label, expr is evaluated; if that fails the expr text itself is the label.
  if (label.empty()) {
    label = GetElement()->GetAttribute(kAttrExpr);
    bool ok = false;
    if (!label.empty()) {
      const std::string value = TryEvaluate(context, label, ok);
      if (ok)
        label = value;
    }
  }
  std::string message;
  // Text children are copied as they are; among elements only value counts and the rest are
  // ignored.
  for (size_t i = 0; i < GetElement()->GetSize(); ++i) {
    const rt::XmlNode* node = GetElement()->GetChild(i);
    if (!node->IsElement()) {
      message += static_cast<const rt::XmlData*>(node)->GetText();
      continue;
    }
    const auto* child = static_cast<const rt::XmlElement*>(node);
    if (!SameName(child->GetName(), "value"))
      continue;
    const std::string expr = child->GetAttribute(kAttrExpr);
    bool ok = false;
    // An empty or failing expr gives kUnknownValue, so the message still shows where the value
    // was.
    const std::string value = expr.empty() ? std::string() : TryEvaluate(context, expr, ok);
    message += ok ? value : kUnknownValue;
  }
  // Without a handler the message is built and dropped.
  if (auto host = context.GetSession()->GetHandler())
    host->OnLog(label, message);
  return false;
}

bool ExecThrow::Execute() {
  // Always ends in a throw: a missing event raises error.semantic, otherwise the event goes out
  // with its message.
  const std::string event = AttributeOrExpr(*this, "event", "eventexpr");
  if (event.empty())
    throw Event{kEventErrorSemantic, "event/eventexpr missing", GetElement()};
  throw Event{event, AttributeOrExpr(*this, "message", "messageexpr"), GetElement()};
}

bool ExecReprompt::Execute() {
  GetContext()->SetReprompt(true);
  return false;
}

bool ExecGoto::Execute() {
  // nextitem or expritem wins over next or expr; a document target is resolved against the
  // document's directory.
  const std::string item = AttributeOrExpr(*this, "nextitem", "expritem");
  if (!item.empty())
    throw GotoNextItem{item, GetElement()};
  const std::string next = AttributeOrExpr(*this, "next", kAttrExpr);
  if (next.empty())
    throw Event{kEventErrorSemantic, "next/expr/nextitem/expritem missing", GetElement()};
  throw SplitTarget(GetContext()->GetDocumentDir(), next, GetElement());
}

bool ExecExit::Execute() {
  ExecuteContext& context = *GetContext();
  const std::string expr = GetElement()->GetAttribute(kAttrExpr);
  const std::string namelist = GetElement()->GetAttribute(kAttrNamelist);
  // expr wins over namelist and gives a one-string result; with neither, no result is set but the
  // exit still happens.
  if (!expr.empty()) {
    auto result = IArray::New();
    result->Append(IString::New(EvaluateOrThrow(context, expr, GetElement())));
    context.SetResult(std::move(result));
  } else if (!namelist.empty()) {
    context.SetResult(NamelistResult(context, namelist, GetElement()));
  }
  throw Exit{};
}

bool ExecDisconnect::Execute() { throw Disconnect{}; }

bool ExecProperty::Execute() {
  const std::string name = GetElement()->GetAttribute(kAttrName);
  const std::string value = GetElement()->GetAttribute(kAttrValue);
  // Needs both name and value; otherwise the element is ignored.
  if (!name.empty() && !value.empty())
    GetContext()->GetProperties().Set(name, value);
  return false;
}

bool ExecMeta::Execute() { return false; }

bool ExecClear::Execute() {
  ExecuteContext& context = *GetContext();
  std::vector<std::string> names = SplitSpaces(GetElement()->GetAttribute(kAttrNamelist));
  // Only an absent or empty namelist clears every form item; one of spaces alone clears nothing.
  if (GetElement()->GetAttribute(kAttrNamelist).empty())
    for (const rt::XmlElement* item : context.GetFormItems())
      names.push_back(GetItemName(item));
  for (const std::string& name : names) {
    context.GetPromptCounters().Remove(name);
    context.GetEventCounters().Remove(name);
    // Forgets both counters and sets the variable in the dialog scope to undefined; for "x" it
    // runs kScopeDialog followed by ".x=undefined".
    EvaluateOrThrow(context, std::string(kScopeDialog) + "." + name + "=undefined", GetElement());
  }
  return false;
}

bool ExecIf::Execute() {
  // `taking` says whether the current branch runs; once a branch has run, reaching else or elseif
  // returns. With a false cond, a true elseif and an else, only the children between elseif and
  // else run.
  bool taking = EvalCond(GetElement(), false);
  const ExecElemFactory& table = ExecElemFactory::Instance();
  for (size_t i = 0; i < GetElement()->GetSize(); ++i) {
    rt::XmlNode* node = GetElement()->GetChild(i);
    if (!node->IsElement()) {
      const std::string text = TrimText(static_cast<rt::XmlData*>(node)->GetText());
      // Text in a taken branch is trimmed and spoken.
      if (taking && !text.empty())
        GetContext()->Speak(text);
      continue;
    }
    auto* child = static_cast<rt::XmlElement*>(node);
    if (SameName(child->GetName(), "else")) {
      if (taking)
        return false;
      taking = true;
    } else if (SameName(child->GetName(), "elseif")) {
      if (taking)
        return false;
      taking = EvalCond(child, false);
    } else if (taking) {
      // Children without an executor are skipped; each child runs until its Execute returns false.
      if (auto exec = table.Create(GetElement()->GetName(), child, GetContext()))
        while (exec->Execute()) {
        }
    }
  }
  return false;
}

bool ExecReturn::Execute() {
  ExecuteContext& context = *GetContext();
  // Allowed only inside a subdialog.
  if (context.GetSession()->GetSubdialogDepth() == 0)
    throw Event{kEventErrorSemantic, "unexcept in non-subdialog", GetElement()};
  const std::string event = AttributeOrExpr(*this, "event", "eventexpr");
  // An event wins over namelist: it is stored as the returned event and Return is thrown.
  if (!event.empty()) {
    context.SetReturnedEvent(event, AttributeOrExpr(*this, "message", "messageexpr"));
    throw Return{};
  }
  const std::string namelist = GetElement()->GetAttribute(kAttrNamelist);
  // With neither event nor namelist, error.badfetch is raised.
  if (namelist.empty())
    throw Event{kEventErrorBadfetch, "event/eventexpr/namelist missing", GetElement()};
  context.SetResult(NamelistResult(context, namelist, GetElement()));
  throw Return{};
}

namespace {

// Runs at static initialization; && stops at the first bind that fails, leaving the later kinds
// unbound.
const bool g_bound = BindExecElem<ExecVar>(e_execVar) && BindExecElem<ExecAssign>(e_execAssign) && BindExecElem<ExecScript>(e_execScript) &&
                     BindExecElem<ExecLog>(e_execLog) && BindExecElem<ExecThrow>(e_execThrow) &&
                     BindExecElem<ExecReprompt>(e_execReprompt) && BindExecElem<ExecGoto>(e_execGoto) &&
                     BindExecElem<ExecExit>(e_execExit) && BindExecElem<ExecDisconnect>(e_execDisconnect) &&
                     BindExecElem<ExecProperty>(e_execProperty) && BindExecElem<ExecMeta>(e_execMeta) &&
                     BindExecElem<ExecClear>(e_execClear) && BindExecElem<ExecIf>(e_execIf) &&
                     BindExecElem<ExecReturn>(e_execReturn);

} // namespace

} // namespace pelta::vxml::impl
