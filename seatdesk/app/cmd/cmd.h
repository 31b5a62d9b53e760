// cmd::ICmd: one command of the desktop's queues, a signalling message with a
// handled flag. Producers build a command through its own interface and post
// it as an ICmd; consumers find the kind by a dynamic cast. GUI thread only.
#pragma once

#include "pelta/base.h"
#include "protocol/ymp_signal.h"

namespace cmd {

class ICmd : public pelta::IBase {
public:
  // A copy of the carried message.
  virtual void GetSignal(YMPSignal& signal) const = 0;
  // 0 when created; the client-session adapter skips commands that are not.
  virtual void SetHandled(int handled) = 0;
  virtual int GetHandled() const = 0;
};

} // namespace cmd
