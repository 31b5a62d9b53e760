// cmd::ICallBody: the body of a received call: where its bridge is, the
// address, the result.
#pragma once

#include <memory>
#include <string>

#include "pelta/base.h"
#include "protocol/ymp_signal.h"

namespace cmd {

class ICallBody : public pelta::IBase {
public:
  static std::shared_ptr<ICallBody> New(const YMPSignal& signal);

  // The bridge description; false (output untouched) when there is none.
  virtual bool GetBridge(YMPSignal& bridge) const = 0;
  virtual void SetBridge(const YMPSignal& bridge) = 0;
  virtual std::string GetIp() const = 0;
  virtual void SetIp(const std::string& ip) = 0;
  // e_r_unknownError (768) when absent.
  virtual unsigned GetResult() const = 0;
  virtual void SetResult(unsigned result) = 0;
};

} // namespace cmd
