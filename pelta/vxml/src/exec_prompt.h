// What the caller hears: "prompt" queues its content with its own barge-in
// setting, "audio" a prompt file, "value" the spoken value of an
// expression, "say-as" its content read as it says, "break" silence. None
// waits; the application steps on only once the queue has played.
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

class ExecAudio : public ExecElem {
public:
  using ExecElem::ExecElem;
  bool Execute() override;
};

class ExecValue : public ExecElem {
public:
  using ExecElem::ExecElem;
  bool Execute() override;
};

class ExecSayAs : public ExecElem {
public:
  // Sets the context's say-as texts; the destructor empties them.
  ExecSayAs(std::shared_ptr<ExecuteContext> context, rt::XmlElement* element);
  ~ExecSayAs() override;
  bool Execute() override;
};

class ExecBreak : public ExecElem {
public:
  using ExecElem::ExecElem;
  bool Execute() override;
};

} // namespace pelta::vxml::impl
