// Form interpretation: ExecForm declares a "form" dialog's parameters,
// variables and items once, then selects and runs one item after another;
// ExecFormItem gives every item its scope, levels, "property" children,
// prompt selection and "filled" handler; ExecFormItemInit declares an item,
// ExecBlock runs a "block", ExecFilled a "filled" handler. Run on the thread
// that drives the interpreter.
#pragma once

#include <memory>
#include <string>

#include "deferred_event.h"
#include "exec_elem.h"

namespace pelta::vxml::impl {

class ExecForm : public ExecElem {
public:
  ExecForm(std::shared_ptr<ExecuteContext> context, rt::XmlElement* element);
  ~ExecForm() override;
  bool Execute() override;

private:
  bool Run();
  void Initialize();
  bool CanSelect(rt::XmlElement* item);
  void GotoItem(const std::string& name, const rt::XmlElement* element);

  ExecLevels m_levels;
  size_t m_nextIndex = 0;
  std::shared_ptr<ExecElem> m_item;
  bool m_initialized = false;
  DeferredEvent m_pending;
};

class ExecFormItem : public ExecElem {
public:
  ExecFormItem(std::shared_ptr<ExecuteContext> context, rt::XmlElement* element);
  ~ExecFormItem() override;

  // The item's "property" children, at its first step.
  void InitItem();
  // Prompt selection: the "prompt" children the prompt counter and their
  // conditions choose, with everything else the element table offers the
  // item, in document order.
  void ExecuteChildren() override;
  // The item's own "filled", else the form's first.
  void RunFilled();
  // The "timeout" of the last prompt the latest selection chose; empty when
  // none had one.
  const std::string& GetPromptTimeout() const { return m_promptTimeout; }

private:
  ExecLevels m_levels;
  bool m_itemInitialized = false;
  std::string m_promptTimeout;
};

class ExecFormItemInit : public ExecElem {
public:
  using ExecElem::ExecElem;
  bool Execute() override;
};

class ExecBlock : public ExecFormItem {
public:
  using ExecFormItem::ExecFormItem;
  bool Execute() override;

private:
  DeferredEvent m_pending;
};

class ExecFilled : public ExecExecutableContent {
public:
  using ExecExecutableContent::ExecExecutableContent;
  bool Execute() override;
};

// Runs the prompt selection over `item`'s children for the counter `counter`
// (menus share it); the chosen prompts' last "timeout" goes to `timeout`.
void SelectPrompts(ExecElem& owner, unsigned counter, std::string& timeout);

// A dialog's start: its parameters as variables, then its declarations
// (">>initdialog") and its items or choices (`itemContext`).
void DeclareDialog(ExecElem& dialog, const char* itemContext);

// "error.semantic" with the script's last error, raised at `element`.
[[noreturn]] void ThrowScriptError(ExecuteContext& context, const rt::XmlElement* element);
// The attribute of `element`, else its "...expr" partner evaluated (a failure
// raises the script error at `errorElement`); empty when both are.
std::string AttributeOrExpr(ExecuteContext& context, const rt::XmlElement* element, const char* attribute,
                            const char* exprAttribute, const rt::XmlElement* errorElement);
// Evaluates in the current scope; an empty result raises the script error.
std::string EvaluateOrThrow(ExecuteContext& context, const std::string& script, const rt::XmlElement* element);

} // namespace pelta::vxml::impl
