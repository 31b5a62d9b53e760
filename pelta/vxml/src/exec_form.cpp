// Forms, their items' common life, item declarations, blocks and "filled".
#include "exec_form.h"

#include <vector>

#include "exec_elem_factory.h"
#include "execute_context.h"
#include "pelta/js/context.h"
#include "pelta/pair.h"
#include "pelta/string.h"
#include "runtime/xml.h"
#include "vxml_document.h"
#include "vxml_names.h"
#include "vxml_numbers.h"

namespace pelta::vxml::impl {

namespace {

constexpr const char* kInitDialog = ">>initdialog";
constexpr const char* kInitForm = ">>initform";
constexpr const char* kInitFormItem = ">>initformitem";
constexpr const char* kAttrExpr = "expr";
constexpr const char* kAttrTimeout = "timeout";
constexpr const char* kPrompt = "prompt";
constexpr const char* kFilled = "filled";

// Steps the element until its Execute returns false, all within this call; a null element does
// nothing.
void RunToEnd(const std::shared_ptr<ExecElem>& exec) {
  if (!exec)
    return;
  while (exec->Execute()) {
  }
}

// Each child element the table knows in `context`, run to its end.
void RunChildren(ExecElem& owner, const char* context, const char* fallback = nullptr) {
  rt::XmlElement* element = owner.GetElement();
  const ExecElemFactory& table = ExecElemFactory::Instance();
  for (size_t i = 0; i < element->GetSize(); ++i) {
    rt::XmlNode* node = element->GetChild(i);
    if (!node->IsElement())
      continue;
    auto* child = static_cast<rt::XmlElement*>(node);
    auto exec = table.Create(context, child, owner.GetContext());
    // A child is tried under `fallback` when `context` has no entry for it; a child with neither
    // entry is skipped, as are non-element nodes.
    if (!exec && fallback)
      exec = table.Create(fallback, child, owner.GetContext());
    RunToEnd(exec);
  }
}

// Returns the first direct child element whose name matches by SameName, or null when there is
// none or `element` is null.
rt::XmlElement* FirstChildNamed(const rt::XmlElement* element, const char* name) {
  if (!element)
    return nullptr;
  for (size_t i = 0; i < element->GetSize(); ++i) {
    rt::XmlNode* node = element->GetChild(i);
    if (node->IsElement() && SameName(static_cast<rt::XmlElement*>(node)->GetName(), name))
      return static_cast<rt::XmlElement*>(node);
  }
  return nullptr;
}

} // namespace

void ThrowScriptError(ExecuteContext& context, const rt::XmlElement* element) {
  throw Event{kEventErrorSemantic, context.GetLastError(), element};
}

std::string EvaluateOrThrow(ExecuteContext& context, const std::string& script, const rt::XmlElement* element) {
  // A null result marks a failed evaluation; otherwise the text is copied out before the result is
  // released.
  const auto result = context.GetScript()->Evaluate(script.c_str());
  if (!result)
    ThrowScriptError(context, element);
  return result->c_str();
}

std::string AttributeOrExpr(ExecuteContext& context, const rt::XmlElement* element, const char* attribute,
                            const char* exprAttribute, const rt::XmlElement* errorElement) {
  const std::string value = element->GetAttribute(attribute);
  // The literal attribute wins even when the "...expr" partner is also set.
  if (!value.empty())
    return value;
  const std::string expr = element->GetAttribute(exprAttribute);
  return expr.empty() ? std::string() : EvaluateOrThrow(context, expr, errorElement);
}

// The form pushes its dialog-scope levels and resets the prompt and event counters, so counting
// starts afresh for this dialog.
ExecForm::ExecForm(std::shared_ptr<ExecuteContext> context, rt::XmlElement* element)
    : ExecElem(std::move(context), element), m_levels(*this, kScopeDialog, true, true) {
  GetContext()->GetPromptCounters().Clear();
  GetContext()->GetEventCounters().Clear();
}

ExecForm::~ExecForm() {
  // Clears the shared counters, the parameters and the item list so the next dialog does not see
  // this form's state.
  ExecuteContext& context = *GetContext();
  context.GetPromptCounters().Clear();
  context.GetEventCounters().Clear();
  context.SetDialogParams(nullptr);
  context.GetFormItems().clear();
  // The item's scope and levels sit above the form's.
  m_item.reset();
}

// A "goto nextitem" thrown anywhere below repositions the item search, and the form keeps
// stepping.
bool ExecForm::Execute() {
  try {
    return Run();
  } catch (const GotoNextItem& next) {
    GotoItem(next.item, next.element);
    return true;
  }
}

bool ExecForm::Run() {
  // Once a stored event has been handled, the form reports itself finished.
  if (!m_pending.Empty()) {
    m_pending.Handle(*this);
    return false;
  }
  try {
    // Runs only on the first step; the item declarations fill the context's item list that the
    // search below walks.
    if (!m_initialized) {
      m_initialized = true;
      Initialize();
    }
    const std::vector<rt::XmlElement*>& items = GetContext()->GetFormItems();
    // The search never wraps: only "goto nextitem" goes back.
    while (!m_item && m_nextIndex < items.size()) {
      rt::XmlElement* item = items[m_nextIndex++];
      // An item is chosen when its condition holds and its variable is still undefined. It is
      // created from the table under the form's element name.
      if (CanSelect(item))
        m_item = ExecElemFactory::Instance().Create(GetElement()->GetName(), item, GetContext());
    }
    if (!m_item)
      return false;
    // A finished item is dropped so the next step selects another; either way the form keeps
    // stepping.
    if (!m_item->Execute())
      m_item.reset();
    return true;
  } catch (const Event& event) {
    m_pending.Store(event);
    return true;
  }
}

void ExecForm::Initialize() { DeclareDialog(*this, kInitForm); }

void DeclareDialog(ExecElem& dialog, const char* itemContext) {
  ExecuteContext& context = *dialog.GetContext();
  // Each parameter must be a pair whose first member is a string; others are skipped. The name is
  // declared and, when the second member is non-null, assigned; a failed assignment raises
  // error.semantic.
  if (const std::shared_ptr<IArray> params = context.GetDialogParams()) {
    for (unsigned i = 0; i < params->Count(); ++i) {
      const auto pair = std::dynamic_pointer_cast<IPair>(params->At(i));
      const auto name = pair ? std::dynamic_pointer_cast<IString>(pair->GetFirst()) : nullptr;
      if (!name)
        continue;
      EvaluateOrThrow(context, std::string("var ") + name->c_str(), dialog.GetElement());
      if (const std::shared_ptr<IBase> value = pair->GetSecond())
        if (!context.GetScript()->Assign(name->c_str(), value))
          ThrowScriptError(context, dialog.GetElement());
    }
  }
  // Declarations run under ">>initdialog"; anything else falls back to `itemContext`, for example
  // form items or menu choices.
  RunChildren(dialog, kInitDialog, itemContext);
}

bool ExecForm::CanSelect(rt::XmlElement* item) {
  if (!EvalCond(item, true))
    return false;
  // Only the evaluated text "undefined" makes an item selectable; any other value means it is
  // already filled.
  return EvaluateOrThrow(*GetContext(), GetItemName(item), item) == "undefined";
}

// The first item with a matching name is restarted, and the search resumes after it. An unknown
// name raises error.badfetch at `element`.
void ExecForm::GotoItem(const std::string& name, const rt::XmlElement* element) {
  const std::vector<rt::XmlElement*>& items = GetContext()->GetFormItems();
  for (size_t i = 0; i < items.size(); ++i) {
    if (GetItemName(items[i]) != name)
      continue;
    // The old item is destroyed before the new one is created, so its levels are gone before the
    // new item's levels are pushed.
    m_item.reset();
    m_item = ExecElemFactory::Instance().Create(GetElement()->GetName(), items[i], GetContext());
    m_nextIndex = i + 1;
    return;
  }
  throw Event{kEventErrorBadfetch, "form item '" + name + "' not found", element};
}

// Every item pushes its own anonymous-scope level over the dialog's.
ExecFormItem::ExecFormItem(std::shared_ptr<ExecuteContext> context, rt::XmlElement* element)
    : ExecElem(std::move(context), element), m_levels(*this, kScopeAnonymous, true, true) {}

ExecFormItem::~ExecFormItem() = default;

void ExecFormItem::InitItem() {
  // Runs once per item object, on its first step, however many reprompts follow.
  if (m_itemInitialized)
    return;
  m_itemInitialized = true;
  RunChildren(*this, kInitFormItem);
}

void ExecFormItem::ExecuteChildren() {
  // The counter is keyed by the item's name and grows each time the item's prompts are selected,
  // so reprompts can reach higher "count" prompts.
  const unsigned counter = GetContext()->GetPromptCounters().Increment(GetItemName(GetElement()));
  SelectPrompts(*this, counter, m_promptTimeout);
}

void SelectPrompts(ExecElem& owner, unsigned counter, std::string& timeout) {
  timeout.clear();
  rt::XmlElement* element = owner.GetElement();
  // Every condition is evaluated before anything plays.
  std::vector<bool> candidate(element->GetSize(), false);
  // `best` becomes the highest "count" not above `counter` among the prompts whose conditions
  // hold, and is at least 1. Example: counts 1 and 3 with counter 2 give 1; with counter 4 they
  // give 3.
  unsigned best = 1;
  for (size_t i = 0; i < element->GetSize(); ++i) {
    rt::XmlNode* node = element->GetChild(i);
    if (!node->IsElement() || !SameName(static_cast<rt::XmlElement*>(node)->GetName(), kPrompt))
      continue;
    auto* prompt = static_cast<rt::XmlElement*>(node);
    if (!owner.EvalCond(prompt, true))
      continue;
    candidate[i] = true;
    const std::string count = prompt->GetAttribute(kAttrCount);
    if (count.empty())
      continue;
    const unsigned c = ReadCount(count);
    if (c > best && c <= counter)
      best = c;
  }
  const ExecElemFactory& table = ExecElemFactory::Instance();
  ExecuteContext& context = *owner.GetContext();
  for (size_t i = 0; i < element->GetSize(); ++i) {
    rt::XmlNode* node = element->GetChild(i);
    if (!node->IsElement()) {
      // Non-element children are read as text, and trimmed text that is not empty is spoken.
      const std::string text = TrimText(static_cast<rt::XmlData*>(node)->GetText());
      if (!text.empty())
        context.Speak(text);
      continue;
    }
    auto* child = static_cast<rt::XmlElement*>(node);
    if (SameName(child->GetName(), kPrompt)) {
      // Only candidates whose count equals `best` play, each later "timeout" replacing an earlier
      // one.
      if (!candidate[i] || ReadCount(child->GetAttribute(kAttrCount)) != best)
        continue;
      const std::string promptTimeout = child->GetAttribute(kAttrTimeout);
      if (!promptTimeout.empty())
        timeout = promptTimeout;
    }
    // Chosen prompts and all other child elements are created under the owner's element name; a
    // child the table lacks yields null, and RunToEnd skips it.
    RunToEnd(table.Create(element->GetName(), child, owner.GetContext()));
  }
}

void ExecFormItem::RunFilled() {
  // The form's "filled" is used only when the item has none of its own.
  rt::XmlElement* handler = FirstChildNamed(GetElement(), kFilled);
  if (!handler)
    handler = FirstChildNamed(GetElement()->GetParent(), kFilled);
  if (!handler)
    return;
  RunToEnd(MakeExecElem<ExecFilled>(GetContext(), handler));
}

// Declares the item's variable, initialised with "expr" when it is given, and adds the element to
// the form's item list in document order; it finishes in one step.
bool ExecFormItemInit::Execute() {
  const std::string name = GetItemName(GetElement());
  const std::string expr = GetElement()->GetAttribute(kAttrExpr);
  EvaluateOrThrow(*GetContext(), expr.empty() ? "var " + name : "var " + name + "=" + expr, GetElement());
  GetContext()->GetFormItems().push_back(GetElement());
  return false;
}

bool ExecBlock::Execute() {
  // A stored event is handled on the step after it was caught, and the block then ends.
  if (!m_pending.Empty()) {
    m_pending.Handle(*this);
    return false;
  }
  try {
    InitItem();
    ExecuteChildren();
    // Setting the block's variable to true keeps CanSelect from choosing the block again.
    EvaluateOrThrow(*GetContext(), std::string(kScopeDialog) + "." + GetItemName(GetElement()) + "=true",
                    GetElement());
  } catch (const Event& event) {
    m_pending.Store(event);
    return true;
  }
  return false;
}

// Runs its content in one step.
bool ExecFilled::Execute() {
  ExecuteChildren();
  return false;
}

} // namespace pelta::vxml::impl

namespace pelta::vxml::impl {
namespace {
// Registers the form, item declaration and block classes with the element table during static
// initialisation.
const bool g_bound = BindExecElem<ExecForm>(e_execForm) && BindExecElem<ExecFormItemInit>(e_execFormItemInit) &&
                     BindExecElem<ExecBlock>(e_execBlock);
} // namespace
} // namespace pelta::vxml::impl
