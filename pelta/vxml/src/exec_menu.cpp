// Menus: choices, prompting, the digit and what the chosen choice does.
#include "exec_menu.h"

#include "exec_elem_factory.h"
#include "exec_form.h"
#include "execute_context.h"
#include "leveled_property.h"
#include "runtime/xml.h"
#include "session_context.h"
#include "vxml_document.h"
#include "vxml_names.h"
#include "vxml_numbers.h"

namespace pelta::vxml::impl {

namespace {

constexpr const char* kInitMenu = ">>initmenu";

} // namespace

// Like a form, the menu pushes dialog-scope levels and resets the prompt and event counters.
ExecMenu::ExecMenu(std::shared_ptr<ExecuteContext> context, rt::XmlElement* element)
    : ExecElem(std::move(context), element), m_levels(*this, kScopeDialog, true, true) {
  GetContext()->GetPromptCounters().Clear();
  GetContext()->GetEventCounters().Clear();
}

// Also clears the menu's choice list so the next menu starts empty.
ExecMenu::~ExecMenu() {
  ExecuteContext& context = *GetContext();
  context.GetPromptCounters().Clear();
  context.GetEventCounters().Clear();
  context.SetDialogParams(nullptr);
  context.GetMenuChoices().clear();
}

bool ExecMenu::Execute() {
  try {
    return Run();
  } catch (const GotoNextItem& next) {
    // A menu has no items to move to, so "goto nextitem" becomes error.badfetch at the goto's
    // element.
    throw Event{kEventErrorBadfetch, "unexepted <goto nextitem> in <menu>", next.element};
  }
}

bool ExecMenu::Run() {
  ExecuteContext& context = *GetContext();
  if (!m_pending.Empty()) {
    m_pending.Handle(*this);
    // After a stored event is handled, the reprompt flag decides whether the menu steps again and
    // replays its prompts.
    return context.GetReprompt();
  }
  try {
    if (!m_initialized) {
      m_initialized = true;
      // Declarations run under ">>initmenu" as the fallback context, which registers the choices.
      DeclareDialog(*this, kInitMenu);
    }
    if (context.GetReprompt()) {
      context.SetReprompt(false);
      m_waiting = false;
    }
    if (m_waiting)
      return !MatchDigit();
    ExecuteChildren();
    // The last chosen prompt's "timeout" wins over the "timeout" property.
    m_timeout = ParseTimeMs(m_promptTimeout.empty() ? context.GetProperties().Get(kPropTimeout) : m_promptTimeout);
    m_waiting = true;
    m_waitStarted = false;
    return true;
  } catch (const Event& event) {
    m_pending.Store(event);
    return true;
  }
}

void ExecMenu::ExecuteChildren() {
  // Menus have no item name, so their prompt counter is the one under the empty key.
  SelectPrompts(*this, GetContext()->GetPromptCounters().Increment(std::string()), m_promptTimeout);
}

bool ExecMenu::MatchDigit() {
  const SessionContext& session = *GetContext()->GetSession();
  const uint32_t clock = session.GetClock();
  if (!m_waitStarted) {
    m_waitStarted = true;
    m_waitStart = clock;
  }
  const char digit = session.GetDTMF();
  // With no digit the menu keeps waiting until the time-out, then raises noinput.
  if (digit == 0) {
    if (clock - m_waitStart < m_timeout) // wraps with the clock
      return false;
    throw Event{kEventNoinput, {}, GetElement()};
  }
  // A copy: the choice may leave this menu, and its list with it.
  const std::vector<rt::XmlElement*> choices = GetContext()->GetMenuChoices();
  for (rt::XmlElement* choice : choices) {
    const std::string key = AttributeOrExpr(*GetContext(), choice, "dtmf", "dtmfexpr", GetElement());
    // Only a key's first character is compared, and the first match in document order wins.
    // Example: key "12" matches the digit "1". Empty keys never match.
    if (key.empty() || key.front() != digit)
      continue;
    auto exec = MakeExecElem<ExecChoice>(GetContext(), choice);
    while (exec->Execute()) {
    }
    return true;
  }
  // A digit no choice claims raises nomatch.
  throw Event{kEventNomatch, {}, GetElement()};
}

bool ExecChoiceInit::Execute() {
  // Records the choice in document order for MatchDigit.
  GetContext()->GetMenuChoices().push_back(GetElement());
  return false;
}

bool ExecChoice::Execute() {
  // The label plays first. An "event" or "eventexpr" wins over a transition, and a choice with
  // neither raises error.semantic.
  ExecuteChildren();
  const rt::XmlElement* element = GetElement();
  const std::string event = AttributeOrExpr(*GetContext(), element, "event", "eventexpr", element);
  if (!event.empty())
    throw Event{event, AttributeOrExpr(*GetContext(), element, "message", "messageexpr", element), element};
  const std::string next = AttributeOrExpr(*GetContext(), element, "next", "expr", element);
  if (next.empty())
    throw Event{kEventErrorSemantic, "next/expr/event/eventexpr missing", element};
  // The transition is thrown as the value SplitTarget builds from `next`, resolved against the
  // document's directory.
  throw SplitTarget(GetContext()->GetDocumentDir(), next, element);
}

namespace {
const bool g_bound = BindExecElem<ExecMenu>(e_execMenu) && BindExecElem<ExecChoiceInit>(e_execChoiceInit);
} // namespace

} // namespace pelta::vxml::impl
