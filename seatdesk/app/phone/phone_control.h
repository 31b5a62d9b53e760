// phone::IPhoneControl: placing, answering and ending a phone's call.
#pragma once

#include <string>

#include "network/ip_port.h"
#include "pelta/base.h"

namespace phone {

class IPhoneControl : public pelta::IBase {
public:
  // Asks the server to place a call to `number` through a new voice session;
  // 0 when the phone already has a call.
  virtual int Dial(const std::string& number, const std::string& dialText) = 0;
  // 0 without a call.
  virtual int Answer() = 0;
  // Ends the call with `reason` (a result code); by 1 this side, 2 the far
  // one. 0 without a call or while a hang-up is running.
  virtual int HangUp(int reason, int by) = 0;
  // Where a new voice session learns its public address.
  virtual void SetReflectorAddress(const IPPort& address) = 0;
  virtual IPPort GetReflectorAddress() const = 0;
};

} // namespace phone
