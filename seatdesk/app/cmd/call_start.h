// cmd::ICallStart: the report that an offered call has started here (an
// interaction of type 2); the body carries the address.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cmd/base_user_info.h"
#include "pelta/base.h"
#include "protocol/ymp_signal.h"

namespace cmd {

class ICallStart : public pelta::IBase {
public:
  static std::shared_ptr<ICallStart> New();

  // Always e_interactType_start (2).
  virtual unsigned GetType() const = 0;
  virtual void SetTo(const std::shared_ptr<IBaseUserInfo>& to) = 0;
  virtual std::shared_ptr<IBaseUserInfo> GetTo() const = 0;
  virtual void SetFrom(const std::shared_ptr<IBaseUserInfo>& from) = 0;
  virtual std::shared_ptr<IBaseUserInfo> GetFrom() const = 0;
  virtual std::string GetIp() const = 0;
  virtual void SetIp(const std::string& ip) = 0;
  virtual std::vector<uint8_t> GetGuid() const = 0;
  virtual void SetGuid(const std::vector<uint8_t>& guid) = 0;
  virtual void GetBody(YMPSignal& body) const = 0;
};

} // namespace cmd
