// A "field" form item: plays its prompts, then collects DTMF digits between a
// minimum and a maximum length until "#", the maximum or a time-out, stores
// them as text in the field's dialog variable and runs "filled". Run on the
// thread that drives the interpreter; digits and the clock come from the
// session during the step the host's call runs.
#pragma once

#include <cstdint>
#include <string>

#include "exec_form.h"

namespace pelta::vxml::impl {

class ExecField : public ExecFormItem {
public:
  static constexpr unsigned kDefaultMinLength = 1;
  static constexpr unsigned kDefaultMaxLength = 100;

  ExecField(std::shared_ptr<ExecuteContext> context, rt::XmlElement* element);
  ~ExecField() override;
  bool Execute() override;

  unsigned GetMinLength() const { return m_minLength; }
  unsigned GetMaxLength() const { return m_maxLength; }

private:
  bool Run();
  // True when the input ended and the value is stored.
  bool CollectDigits();

  bool m_waiting = false;
  // A digit before the first Render comes at clock 0, so a start of 0 is a
  // real start.
  bool m_waitStarted = false;
  uint32_t m_waitStart = 0;
  uint32_t m_timeout = 0;
  std::string m_digits;
  unsigned m_minLength = kDefaultMinLength;
  unsigned m_maxLength = kDefaultMaxLength;
  DeferredEvent m_pending;
};

} // namespace pelta::vxml::impl
