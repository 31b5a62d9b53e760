// Prompts: barge-in for what they queue, then their content.
#include "exec_prompt.h"

#include "exec_elem_factory.h"
#include "execute_context.h"
#include "leveled_property.h"
#include "runtime/xml.h"
#include "vxml_names.h"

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

namespace {
const bool g_bound = BindExecElem<ExecPrompt>(e_execPrompt);
} // namespace

} // namespace pelta::vxml::impl
