// A "record" form item: after its prompts it opens a new record file that
// the host's captured audio flows into until the maximum time, or (when
// "dtmfterm" allows) a digit, ends it; then the file path and facts about
// the recording go to the item's variable and its shadow object. Run on the
// thread that drives the interpreter.
#pragma once

#include <cstdint>
#include <string>

#include "exec_form.h"

namespace pelta::vxml::impl {

class ExecRecord : public ExecFormItem {
public:
  static constexpr uint32_t kDefaultMaxTime = 60000;
  static constexpr uint32_t kMinMaxTime = 1000;

  using ExecFormItem::ExecFormItem;
  // Drops the session's recording: an abandoned item stops it.
  ~ExecRecord() override;
  bool Execute() override;

private:
  // True when the recording is finished and its variables are set.
  bool RecordStep();
  void Begin();

  uint32_t m_maxTime = kDefaultMaxTime;
  bool m_prompted = false;
  // A recording may begin at clock 0 (a digit before the first Render).
  bool m_started = false;
  uint32_t m_recordStart = 0;
  bool m_terminateByDigit = false;
  std::string m_recordFile;
  DeferredEvent m_pending;
};

} // namespace pelta::vxml::impl
