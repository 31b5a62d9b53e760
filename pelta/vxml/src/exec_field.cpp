// Field input: the digit lengths of "type", prompting, collecting and
// time-outs.
#include "exec_field.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "exec_elem_factory.h"
#include "execute_context.h"
#include "js_string_value.h"
#include "leveled_property.h"
#include "runtime/xml.h"
#include "session_context.h"
#include "vxml_document.h"
#include "vxml_names.h"
#include "vxml_numbers.h"

namespace pelta::vxml::impl {

namespace {

constexpr const char* kAttrType = "type";
constexpr const char* kTypeDigits = "digits";
constexpr char kTerminator = '#';

// Splits at every character that appears in `separators` and always returns at least one piece.
// Adjacent separators, or one at either end, give empty pieces. Example:
// "digits?minlength=2;maxlength=4" with "?;" gives "digits", "minlength=2" and "maxlength=4".
std::vector<std::string> SplitAny(const std::string& text, const char* separators) {
  std::vector<std::string> pieces(1);
  for (char c : text) {
    if (std::strchr(separators, c))
      pieces.emplace_back();
    else
      pieces.back() += c;
  }
  return pieces;
}

// Leading sign and digits, as the lengths are read.
unsigned ReadSigned(const std::string& text) { return unsigned(std::strtol(text.c_str(), nullptr, 10)); }

} // namespace

ExecField::ExecField(std::shared_ptr<ExecuteContext> context, rt::XmlElement* element)
    : ExecFormItem(std::move(context), element) {
  const std::vector<std::string> pieces = SplitAny(element->GetAttribute(kAttrType), "?;");
  // Settings are read only when the type's first piece is "digits". A setting must split into
  // exactly two parts at "=", and any other setting is skipped.
  if (SameName(pieces.front(), kTypeDigits)) {
    for (size_t i = 1; i < pieces.size(); ++i) {
      const std::vector<std::string> setting = SplitAny(pieces[i], "=");
      if (setting.size() != 2)
        continue;
      if (SameName(setting[0], "maxlength"))
        m_maxLength = ReadSigned(setting[1]);
      else if (SameName(setting[0], "minlength"))
        m_minLength = ReadSigned(setting[1]);
    }
  }
  // The minimum is at least 1 and the maximum at least the minimum. Example:
  // "maxlength=2;minlength=5" ends as 5 and 5; without settings the limits stay 1 and 100.
  if (m_minLength == 0)
    m_minLength = 1;
  if (m_maxLength < m_minLength)
    m_maxLength = m_minLength;
}

ExecField::~ExecField() = default;

// An event stored by an earlier step is handled first, and the reprompt flag then decides whether
// stepping goes on. An Event thrown by Run is stored and true is returned, so it is handled on the
// next call.
bool ExecField::Execute() {
  if (!m_pending.Empty()) {
    m_pending.Handle(*this);
    return GetContext()->GetReprompt();
  }
  try {
    return Run();
  } catch (const Event& event) {
    m_pending.Store(event);
    return true;
  }
}

bool ExecField::Run() {
  InitItem();
  ExecuteContext& context = *GetContext();
  // A reprompt drops the current wait so the prompts play again and a fresh wait begins.
  if (context.GetReprompt()) {
    context.SetReprompt(false);
    m_waiting = false;
  }
  // While waiting, each call checks for input and keeps stepping until CollectDigits reports the
  // input ended.
  if (m_waiting)
    return !CollectDigits();
  ExecuteChildren();
  // The last chosen prompt's "timeout" wins over the "timeout" property.
  const std::string timeout =
      GetPromptTimeout().empty() ? context.GetProperties().Get(kPropTimeout) : GetPromptTimeout();
  m_timeout = ParseTimeMs(timeout);
  m_waiting = true;
  m_digits.clear();
  m_waitStarted = false;
  return true;
}

// Reads at most one digit per call and returns false to keep waiting.
bool ExecField::CollectDigits() {
  const SessionContext& session = *GetContext()->GetSession();
  const uint32_t clock = session.GetClock();
  if (!m_waitStarted) {
    m_waitStarted = true;
    m_waitStart = clock;
  }
  if (const char digit = session.GetDTMF()) {
    m_waitStart = clock; // every digit restarts the time-out
    // "#" ends the input without being stored. Otherwise input ends once the maximum is reached;
    // with a maximum of 4 the fourth digit ends it.
    if (digit != kTerminator) {
      m_digits += digit;
      if (m_digits.size() < m_maxLength)
        return false;
    }
  } else if (clock - m_waitStart < m_timeout) { // wraps with the clock
    return false;
  }
  // A time-out or a lone "#" with no digits gives noinput, and too few digits give nomatch.
  if (m_digits.empty())
    throw Event{kEventNoinput, {}, GetElement()};
  if (m_digits.size() < m_minLength)
    throw Event{kEventNomatch, {}, GetElement()};
  // The digits are stored as a quoted script string under the item's name in dialog scope; a
  // failed assignment raises error.semantic before "filled" runs.
  EvaluateOrThrow(*GetContext(),
                  std::string(kScopeDialog) + "." + GetItemName(GetElement()) + "=" +
                      js::impl::JSStringValue(m_digits).str(),
                  GetElement());
  RunFilled();
  return true;
}

namespace {
// Registers the field with the element table during static initialisation.
const bool g_bound = BindExecElem<ExecField>(e_execField);
} // namespace

} // namespace pelta::vxml::impl
