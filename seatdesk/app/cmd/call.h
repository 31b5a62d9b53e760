// cmd::ICall: a call this desktop asks the server to place (an interaction of
// type 257); the bridge key travels in its body.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "cmd/base_user_info.h"
#include "pelta/base.h"
#include "protocol/ymp_signal.h"

namespace cmd {

class ICall : public pelta::IBase {
public:
  static std::shared_ptr<ICall> New();
  static std::shared_ptr<ICall> New(const YMPSignal& signal);

  // Always e_interactType_phone (257).
  virtual unsigned GetType() const = 0;
  // Nests the argument's message; an argument that is not a command does nothing.
  virtual void SetTo(const std::shared_ptr<IBaseUserInfo>& to) = 0;
  // Never null: an empty identity when the message has none.
  virtual std::shared_ptr<IBaseUserInfo> GetTo() const = 0;
  virtual void SetFrom(const std::shared_ptr<IBaseUserInfo>& from) = 0;
  virtual std::shared_ptr<IBaseUserInfo> GetFrom() const = 0;
  virtual void SetGuid(const std::vector<uint8_t>& guid) = 0;
  virtual std::vector<uint8_t> GetGuid() const = 0;
  virtual void SetKey(const std::vector<uint8_t>& key) = 0;
  virtual std::vector<uint8_t> GetKey() const = 0;
  // Kept as a number, not as a flag.
  virtual void SetService(int service) = 0;
  virtual int IsService() const = 0;
  // The body as a message; an empty one when there is none.
  virtual void GetBody(YMPSignal& body) const = 0;
};

} // namespace cmd
