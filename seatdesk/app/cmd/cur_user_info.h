// cmd::ICurUserInfo: the logged-in agent's account data as the server sent it
// (an e_sig_userInfo message), plus six texts and four integers of the
// desktop's own that travel in no message; the first text keeps the
// signalling password of the session.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pelta/base.h"
#include "protocol/ymp_signal.h"

namespace cmd {

class ICurUserInfo : public pelta::IBase {
public:
  static std::shared_ptr<ICurUserInfo> New();
  static std::shared_ptr<ICurUserInfo> New(const YMPSignal& signal);

  virtual std::string GetExtraText1() const = 0;
  virtual void SetExtraText1(const std::string& text) = 0;
  // The account's user id (the agent's identity has its own).
  virtual int64_t GetAccountID() const = 0;
  virtual void SetAccountID(int64_t userID) = 0;
  virtual double GetBalance() const = 0;
  virtual void SetBalance(double balance) = 0;
  // Times are seconds since 1970; messages carry their low 32 bits.
  virtual int64_t GetExpireTime() const = 0;
  virtual void SetExpireTime(int64_t time) = 0;
  virtual int64_t GetPoint() const = 0;
  virtual void SetPoint(int64_t point) = 0;
  virtual std::string GetExtraText2() const = 0;
  virtual void SetExtraText2(const std::string& text) = 0;
  virtual int64_t GetCurrentLoginTime() const = 0;
  virtual void SetCurrentLoginTime(int64_t time) = 0;
  virtual int64_t GetLastLoginTime() const = 0;
  virtual void SetLastLoginTime(int64_t time) = 0;
  virtual std::string GetCurrentLoginIP() const = 0;
  virtual void SetCurrentLoginIP(const std::string& ip) = 0;
  virtual std::string GetLastLoginIP() const = 0;
  virtual void SetLastLoginIP(const std::string& ip) = 0;
  virtual std::string GetExtraText3() const = 0;
  virtual void SetExtraText3(const std::string& text) = 0;
  virtual int GetExtraInt1() const = 0;
  virtual void SetExtraInt1(int value) = 0;
  virtual std::string GetExtraText4() const = 0;
  virtual void SetExtraText4(const std::string& text) = 0;
  virtual unsigned GetOnlineTime() const = 0;
  virtual void SetOnlineTime(unsigned seconds) = 0;
  virtual unsigned GetLoginCount() const = 0;
  virtual void SetLoginCount(unsigned count) = 0;
  virtual int GetExtraInt2() const = 0;
  virtual void SetExtraInt2(int value) = 0;
  virtual int GetExtraInt3() const = 0;
  virtual void SetExtraInt3(int value) = 0;
  virtual std::string GetExtraText5() const = 0;
  virtual void SetExtraText5(const std::string& text) = 0;
  virtual int GetExtraInt4() const = 0;
  virtual void SetExtraInt4(int value) = 0;
  virtual std::string GetExtraText6() const = 0;
  virtual void SetExtraText6(const std::string& text) = 0;
};

} // namespace cmd
