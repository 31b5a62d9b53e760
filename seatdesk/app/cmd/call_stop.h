// cmd::ICallStop: the report that a call ended or was refused here (an
// interaction of type 4); the body carries the reason.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "cmd/base_user_info.h"
#include "pelta/base.h"
#include "protocol/ymp_signal.h"

namespace cmd {

class ICallStop : public pelta::IBase {
public:
  static std::shared_ptr<ICallStop> New();
  static std::shared_ptr<ICallStop> New(const YMPSignal& signal);

  // Always e_interactType_stop (4).
  virtual unsigned GetType() const = 0;
  virtual void SetTo(const std::shared_ptr<IBaseUserInfo>& to) = 0;
  virtual std::shared_ptr<IBaseUserInfo> GetTo() const = 0;
  virtual void SetFrom(const std::shared_ptr<IBaseUserInfo>& from) = 0;
  virtual std::shared_ptr<IBaseUserInfo> GetFrom() const = 0;
  // The body's result; e_r_unknownError (768) when absent.
  virtual unsigned GetResult() const = 0;
  virtual void SetResult(unsigned result) = 0;
  virtual std::vector<uint8_t> GetGuid() const = 0;
  virtual void SetGuid(const std::vector<uint8_t>& guid) = 0;
  virtual void GetBody(YMPSignal& body) const = 0;
};

} // namespace cmd
