// A "prompt": queues its content with its own barge-in setting. It does not
// wait; the application steps on only once the queue has played.
#pragma once

#include "exec_elem.h"

namespace pelta::vxml::impl {

class ExecPrompt : public ExecElem {
public:
  // Pushes the prompt's own property level; the destructor pops it.
  ExecPrompt(std::shared_ptr<ExecuteContext> context, rt::XmlElement* element);
  ~ExecPrompt() override;
  bool Execute() override;

private:
  ExecLevels m_levels;
};

} // namespace pelta::vxml::impl
