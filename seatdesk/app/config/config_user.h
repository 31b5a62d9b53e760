// config::IConfigUser: the account and agent number of the last successful
// login, and the presence the agent takes after logging in.
#pragma once

#include <string>

#include "pelta/base.h"

namespace config {

inline constexpr int kLoginStateIdle = 1;
inline constexpr int kLoginStateBusy = 2;

class IConfigUser : public pelta::IBase {
public:
  virtual std::string GetMainAccount() const = 0;
  virtual void SetMainAccount(const std::string& account) = 0;
  virtual std::string GetSubAccount() const = 0;
  virtual void SetSubAccount(const std::string& account) = 0;
  // kLoginStateBusy or kLoginStateIdle.
  virtual int GetLoginState() const = 0;
  virtual void SetLoginState(int state) = 0;
};

} // namespace config
