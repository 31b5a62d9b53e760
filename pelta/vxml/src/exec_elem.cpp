// The executor base: children, handler registration, event handling and
// conditions; the scope and level guard; handler bodies.
#include "exec_elem.h"

#include <cstdio>

#include "exec_elem_factory.h"
#include "execute_context.h"
#include "js_string_value.h"
#include "pelta/js/context.h"
#include "pelta/vxml/interpreter_handler.h"
#include "runtime/xml.h"
#include "session_context.h"
#include "trace_line.h"
#include "vxml_document.h"
#include "vxml_names.h"

namespace pelta::vxml::impl {

namespace {

constexpr const char* kModule = "vxml_exec.cpp";
// Trace level of the enter and leave lines.
constexpr unsigned kLifeTraceLevel = 5;

// Lower-cases ASCII letters only; other bytes stay as they are.
std::string Lowered(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z')
      c = char(c - 'A' + 'a');
  return text;
}

void TraceLife(const std::type_info& type, const char* what, const rt::XmlElement* element) {
  PTRACE(kLifeTraceLevel, kModule,
         "INFO\t" << ::pelta::impl::TraceClassName(type) << '\t' << what << "\t<" << element->GetName() << ">");
}

} // namespace

// Trims spaces, tabs, carriage returns and new lines at both ends: "  hi \n" gives "hi", and text
// of white space only gives an empty string.
std::string TrimText(const std::string& text) {
  constexpr const char* kSpace = " \t\r\n";
  const size_t first = text.find_first_not_of(kSpace);
  if (first == std::string::npos)
    return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

void TraceExecEnter(const std::type_info& type, const rt::XmlElement* element) { TraceLife(type, "enter", element); }
void TraceExecLeave(const std::type_info& type, const rt::XmlElement* element) { TraceLife(type, "leave", element); }

// An unnamed element gets "__" followed by its address, so two unnamed items get distinct counter
// keys while their elements live.
std::string GetItemName(const rt::XmlElement* element) {
  std::string name = element ? element->GetAttribute(kAttrName) : std::string();
  if (!name.empty())
    return name;
  char unique[32];
  std::snprintf(unique, sizeof unique, "__%p", static_cast<const void*>(element));
  return unique;
}

ExecElem::ExecElem(std::shared_ptr<ExecuteContext> context, rt::XmlElement* element)
    : m_context(std::move(context)), m_element(element) {}

ExecElem::~ExecElem() = default;

// Children run in document order, and each is stepped until it finishes before the next one
// starts. This element's name serves as the table context. An element without an entry or a bound
// class is skipped, and a non-element node is taken as text.
void ExecElem::ExecuteChildren() {
  if (!m_element)
    return;
  for (size_t i = 0; i < m_element->GetSize(); ++i) {
    rt::XmlNode* node = m_element->GetChild(i);
    if (!node->IsElement()) {
      const std::string text = TrimText(static_cast<rt::XmlData*>(node)->GetText());
      if (!text.empty())
        m_context->Speak(text);
      continue;
    }
    auto child = ExecElemFactory::Instance().Create(m_element->GetName(), static_cast<rt::XmlElement*>(node), m_context);
    if (!child)
      continue;
    while (child->Execute()) {
    }
  }
}

// Only "catch" and the shorthands noinput, nomatch, error and help register. A "catch" takes its
// names from "event", while a shorthand registers under its own tag name, lowered. Names split at
// spaces: "error nomatch" registers the same handler under "error" and under "nomatch". An empty
// name list registers it once under the empty name.
void ExecElem::RegisterCatches() {
  if (!m_element)
    return;
  LeveledCatchElements& catches = m_context->GetCatchLevels();
  for (size_t i = 0; i < m_element->GetSize(); ++i) {
    rt::XmlNode* node = m_element->GetChild(i);
    if (!node->IsElement())
      continue;
    auto* child = static_cast<rt::XmlElement*>(node);
    const std::string& tag = child->GetName();
    std::string names;
    if (SameName(tag, "catch"))
      names = child->GetAttribute(kAttrEvent);
    else if (SameName(tag, kEventNoinput) || SameName(tag, kEventNomatch) || SameName(tag, kEventError) ||
             SameName(tag, kEventHelp))
      names = Lowered(tag);
    else
      continue;
    if (names.empty()) {
      catches.Add({}, child);
      continue;
    }
    // When no space follows, end is npos, so the substring runs to the end of the text and the
    // next search from npos stops the loop.
    size_t at = 0;
    while ((at = names.find_first_not_of(' ', at)) != std::string::npos) {
      const size_t end = names.find(' ', at);
      catches.Add(names.substr(at, end - at), child);
      at = end;
    }
  }
}

void ExecElem::HandleEvent(const Event& event) {
  unsigned depth = 0;
  HandleEvent(event, depth);
}

void ExecElem::HandleEvent(const Event& event, unsigned& depth) {
  const std::shared_ptr<SessionContext>& session = m_context->GetSession();
  // Checked before counting. With a maximum of 2, calls at depth 0, 1 and 2 handle, and a third
  // re-raise throws "error.semantic" out of every HandleEvent call.
  if (depth > session->GetMaxStackDepth())
    throw Event{kEventErrorSemantic, "max stack depth exceed", event.element};
  ++depth;

  // The root "vxml" element counts no events and always selects with count 1. A form or menu
  // counts under the empty item name, and any other element under its item name. The count lets
  // Select choose among handlers for the same event.
  unsigned count = 1;
  if (m_element && !SameName(m_element->GetName(), "vxml")) {
    const bool dialog = SameName(m_element->GetName(), "form") || SameName(m_element->GetName(), "menu");
    count = m_context->GetEventCounters().Increment(dialog ? std::string() : GetItemName(m_element), event.name);
  }

  rt::XmlElement* handler = m_context->GetCatchLevels().Select(event.name, count, m_element, *m_context);
  if (!handler) {
    // Unhandled noinput, nomatch and help only ask for a reprompt. Other events go to the host, if
    // there is one, and count as handled.
    if (event.name == kEventNoinput || event.name == kEventNomatch || event.name == kEventHelp) {
      m_context->SetReprompt(true);
      return;
    }
    if (auto host = session->GetHandler())
      host->OnError(event.name, event.message, event.element ? event.element->GetName() : std::string());
    return;
  }

  try {
    // The body is made before the setup script, so "_event" and "_message" land in the anonymous
    // scope it pushes and are gone when it is destroyed.
    auto body = MakeExecElem<ExecCatch>(m_context, handler);
    const std::string setup = "var _event =" + js::impl::JSStringValue(event.name).str() +
                              ";var _message =" + js::impl::JSStringValue(event.message).str();
    if (!m_context->GetScript()->Evaluate(setup.c_str()))
      throw Event{kEventErrorSemantic, m_context->GetLastError(), event.element};
    while (body->Execute()) {
    }
  } catch (const Event& raised) {
    // The handler's scope is gone by now; the new event is handled at this
    // executor's level, sharing the depth so that it cannot recurse forever.
    HandleEvent(raised, depth);
  }
}

// The condition is wrapped as "(cond)?1:0", so any truthy script value reads as "1". For cond
// "x>2" with x equal to 3, the script yields "1" and the result is true. A script failure raises
// "error.semantic" with the script's last error.
bool ExecElem::EvalCond(const rt::XmlElement* element, bool optional) {
  const std::string cond = element ? element->GetAttribute(kAttrCond) : std::string();
  if (cond.empty()) {
    if (optional)
      return true;
    throw Event{kEventErrorSemantic, "'cond' attribute missing", element};
  }
  const auto result = m_context->GetScript()->Evaluate(("(" + cond + ")?1:0").c_str());
  if (!result)
    throw Event{kEventErrorSemantic, m_context->GetLastError(), element};
  return std::string_view(result->c_str()) == "1";
}

// Pushes scope, then properties, then catches; the destructor pops them in reverse. A scope counts
// as pushed only when PushScope reports success. The catch level is pushed before the owner
// registers its handlers, so they land in this level. The context is held by reference, so it must
// outlive this object.
ExecLevels::ExecLevels(ExecElem& owner, const char* scope, bool property, bool catches)
    : m_context(*owner.GetContext()), m_scope(false), m_property(property), m_catches(catches) {
  if (scope)
    m_scope = m_context.GetScript()->PushScope(scope);
  if (property)
    m_context.GetProperties().PushLevel();
  if (catches) {
    m_context.GetCatchLevels().PushLevel();
    owner.RegisterCatches();
  }
}

ExecLevels::~ExecLevels() {
  if (m_catches)
    m_context.GetCatchLevels().PopLevel();
  if (m_property)
    m_context.GetProperties().PopLevel();
  if (m_scope)
    m_context.GetScript()->PopScope();
}

// Pushes an anonymous script scope only; property and catch levels stay those of the enclosing
// executor.
ExecExecutableContent::ExecExecutableContent(std::shared_ptr<ExecuteContext> context, rt::XmlElement* element)
    : ExecElem(std::move(context), element), m_levels(*this, kScopeAnonymous, false, false) {}

ExecExecutableContent::~ExecExecutableContent() = default;

// Runs the whole handler body in one step.
bool ExecCatch::Execute() {
  ExecuteChildren();
  return false;
}

} // namespace pelta::vxml::impl
