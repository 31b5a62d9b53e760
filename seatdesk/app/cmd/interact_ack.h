// cmd::IInteractAck: the server's answer to an interaction this desktop sent;
// it reaches the response queue attached to the interaction it answers.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pelta/base.h"
#include "protocol/ymp_signal.h"

namespace cmd {

class IInteractAck : public pelta::IBase {
public:
  static std::shared_ptr<IInteractAck> New(const YMPSignal& signal);

  // e_r_unknownError (768) when absent.
  virtual unsigned GetResult() const = 0;
  virtual void SetResult(unsigned result) = 0;
  // The bridge description; false (output untouched) when there is none.
  virtual bool GetBridge(YMPSignal& bridge) const = 0;
  virtual void SetBridge(const YMPSignal& bridge) = 0;
  virtual std::vector<uint8_t> GetGuid() const = 0;
  virtual void SetGuid(const std::vector<uint8_t>& guid) = 0;
};

} // namespace cmd
