// A "menu" dialog: plays its prompts, waits for one DTMF digit and runs the
// first "choice" whose key starts with it; the choice plays its label and
// then throws its event or makes its transition. Run on the thread that
// drives the interpreter.
#pragma once

#include <cstdint>
#include <string>

#include "deferred_event.h"
#include "exec_elem.h"

namespace pelta::vxml::impl {

class ExecMenu : public ExecElem {
public:
  ExecMenu(std::shared_ptr<ExecuteContext> context, rt::XmlElement* element);
  ~ExecMenu() override;
  bool Execute() override;
  // Prompt selection under the counter of the empty key.
  void ExecuteChildren() override;

private:
  bool Run();
  // True when a choice ran without leaving by a transfer.
  bool MatchDigit();

  ExecLevels m_levels;
  bool m_initialized = false;
  bool m_waiting = false;
  // A digit before the first Render comes at clock 0, so a start of 0 is a
  // real start.
  bool m_waitStarted = false;
  uint32_t m_waitStart = 0;
  uint32_t m_timeout = 0;
  std::string m_promptTimeout;
  DeferredEvent m_pending;
};

class ExecChoiceInit : public ExecElem {
public:
  using ExecElem::ExecElem;
  bool Execute() override;
};

class ExecChoice : public ExecElem {
public:
  using ExecElem::ExecElem;
  bool Execute() override;
};

} // namespace pelta::vxml::impl
