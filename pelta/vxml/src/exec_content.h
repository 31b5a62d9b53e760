// Executable content: variables ("var", "assign", "clear", "script"),
// conditions ("if"), logging, events ("throw", "reprompt"), transfers
// ("goto", "exit", "disconnect", "return") and the settings "property" and
// "meta". Each runs whole within one Execute and
// returns false; transfers and errors leave as exceptions.
#pragma once

#include <memory>
#include <string>

#include "exec_elem.h"
#include "pelta/array.h"

namespace pelta::vxml::impl {

#define PELTA_VXML_CONTENT(Name)                                                                   \
  class Name : public ExecElem {                                                                   \
  public:                                                                                          \
    using ExecElem::ExecElem;                                                                      \
    bool Execute() override;                                                                       \
  };

PELTA_VXML_CONTENT(ExecVar)
PELTA_VXML_CONTENT(ExecAssign)
PELTA_VXML_CONTENT(ExecScript)
PELTA_VXML_CONTENT(ExecLog)
PELTA_VXML_CONTENT(ExecThrow)
PELTA_VXML_CONTENT(ExecReprompt)
PELTA_VXML_CONTENT(ExecGoto)
PELTA_VXML_CONTENT(ExecExit)
PELTA_VXML_CONTENT(ExecDisconnect)
PELTA_VXML_CONTENT(ExecProperty)
PELTA_VXML_CONTENT(ExecMeta)
PELTA_VXML_CONTENT(ExecClear)
PELTA_VXML_CONTENT(ExecReturn)

#undef PELTA_VXML_CONTENT

// "if" with its "elseif" and "else" branches, in a scope of its own.
class ExecIf : public ExecExecutableContent {
public:
  using ExecExecutableContent::ExecExecutableContent;
  bool Execute() override;
};

// A list of (IString name, value) pairs for the names, values as script
// values give them; "error.semantic" at `element` when one cannot be read.
std::shared_ptr<IArray> NamelistResult(ExecuteContext& context, const std::string& namelist,
                                       const rt::XmlElement* element);

} // namespace pelta::vxml::impl
