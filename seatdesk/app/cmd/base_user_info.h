// cmd::IBaseUserInfo: a user's identity (id, name, number) as a command, so an
// interaction can nest it as it stands.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pelta/base.h"
#include "protocol/ymp_records.h"
#include "protocol/ymp_signal.h"

namespace cmd {

class IBaseUserInfo : public pelta::IBase {
public:
  static std::shared_ptr<IBaseUserInfo> New(int64_t userID, const std::string& name, const std::string& number);
  static std::shared_ptr<IBaseUserInfo> New(const BaseUserInfo& user);
  // Takes the id, name and number of any message.
  static std::shared_ptr<IBaseUserInfo> New(const YMPSignal& signal);
  static std::shared_ptr<IBaseUserInfo> New();

  // Keeps only what identifies: the id when set, else the name when set,
  // else the number.
  virtual void Compact() = 0;
  virtual int64_t GetUserID() const = 0;
  virtual void SetUserID(int64_t userID) = 0;
  virtual std::string GetUserName() const = 0;
  virtual void SetUserName(const std::string& name) = 0;
  virtual std::string GetUserNumber() const = 0;
  virtual void SetUserNumber(const std::string& number) = 0;
  // Id, name and number all set.
  virtual bool IsComplete() const = 0;
  virtual BaseUserInfo ToBaseUserInfo() const = 0;
  // A null target does nothing.
  virtual void CopyTo(const std::shared_ptr<IBaseUserInfo>& target) const = 0;
};

} // namespace cmd
