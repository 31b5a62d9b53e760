// Prompts, audio files, spoken values, say-as and breaks.
#include "exec_prompt.h"

#include "exec_elem_factory.h"
#include "exec_form.h"
#include "execute_context.h"
#include "leveled_property.h"
#include "runtime/xml.h"
#include "vxml_document.h"
#include "vxml_names.h"
#include "vxml_numbers.h"

namespace pelta::vxml::impl {

ExecPrompt::ExecPrompt(std::shared_ptr<ExecuteContext> context, rt::XmlElement* element)
    : ExecElem(std::move(context), element), m_levels(*this, nullptr, true, false) {}

ExecPrompt::~ExecPrompt() = default;

bool ExecPrompt::Execute() {
  const std::string bargein = GetElement()->GetAttribute(kPropBargein);
  if (!bargein.empty())
    GetContext()->GetProperties().Set(kPropBargein, bargein);
  ExecuteChildren();
  return false;
}

bool ExecAudio::Execute() {
  std::string path = GetElement()->GetAttribute("src");
  // "src" wins over "expr", and the evaluated "expr" becomes the path; with neither the audio
  // raises error.semantic.
  if (path.empty()) {
    const std::string expr = GetElement()->GetAttribute("expr");
    if (expr.empty())
      throw Event{kEventErrorSemantic, "src/expr missing", GetElement()};
    path = EvaluateOrThrow(*GetContext(), expr, GetElement());
  }
  GetContext()->PlayFile(path);
  return false;
}

bool ExecValue::Execute() {
  const std::string expr = GetElement()->GetAttribute("expr");
  // A missing "expr" raises error.semantic, and the evaluated text is spoken.
  if (expr.empty())
    throw Event{kEventErrorSemantic, "'expr' attribute missing", GetElement()};
  GetContext()->Speak(EvaluateOrThrow(*GetContext(), expr, GetElement()));
  return false;
}

ExecSayAs::ExecSayAs(std::shared_ptr<ExecuteContext> context, rt::XmlElement* element)
    : ExecElem(std::move(context), element) {
  // SSML names it "interpret-as"; "interpretas" is read when that is absent.
  std::string interpretation = element->GetAttribute("interpret-as");
  if (interpretation.empty())
    interpretation = element->GetAttribute("interpretas");
  // The "format" text is passed even when empty.
  GetContext()->SetSayAs(std::move(interpretation), element->GetAttribute("format"));
}

// Emptying the texts limits the say-as reading to content spoken while this element lives.
ExecSayAs::~ExecSayAs() { GetContext()->SetSayAs({}, {}); }

bool ExecSayAs::Execute() {
  ExecuteChildren();
  return false;
}

namespace {

// Marks the table entry that plays no silence.
constexpr uint32_t kNoBreak = 0;

struct NamedBreak {
  const char* attribute;
  const char* value;
  uint32_t ms;
};

// Matched by attribute name exactly and by value through SameName; each value maps to a silence in
// milliseconds.
constexpr NamedBreak kNamedBreaks[] = {
    {"size", "small", 2000},        {"size", "medium", 5000},   {"size", "large", 10000},
    {"strength", "none", kNoBreak}, {"strength", "x-weak", 350}, {"strength", "weak", 350},
    {"strength", "medium", 700},    {"strength", "strong", 1000}, {"strength", "x-strong", 1000},
};

} // namespace

bool ExecBreak::Execute() {
  const std::string time = GetElement()->GetAttribute("time");
  // "time" wins over "size" and "strength".
  if (!time.empty()) {
    GetContext()->PlaySilence(ParseTimeMs(time));
    return false;
  }
  // Only the first of "size" and "strength" that is set is read, even when its value matches
  // nothing. Example: "strength=medium" plays 700 ms, and "strength=none" plays nothing.
  for (const char* attribute : {"size", "strength"}) {
    const std::string value = GetElement()->GetAttribute(attribute);
    if (value.empty())
      continue;
    for (const NamedBreak& b : kNamedBreaks)
      if (std::string_view(b.attribute) == attribute && SameName(value, b.value) && b.ms != kNoBreak)
        GetContext()->PlaySilence(b.ms);
    return false;
  }
  return false;
}

namespace {
const bool g_bound = BindExecElem<ExecPrompt>(e_execPrompt) && BindExecElem<ExecAudio>(e_execAudio) &&
                     BindExecElem<ExecValue>(e_execValue) && BindExecElem<ExecSayAs>(e_execSayAs) &&
                     BindExecElem<ExecBreak>(e_execBreak);
} // namespace

} // namespace pelta::vxml::impl
