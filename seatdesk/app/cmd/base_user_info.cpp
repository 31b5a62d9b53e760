// cmd::impl::baseUserInfo: an identity over the elements 3, 4 and 5.
#include "cmd/base_user_info.h"

#include "cmd/impl/command.h"
#include "protocol/ymp_enums.h"

namespace cmd::impl {

// Keeps the identity in the command's own message under the userID, userName and userNumber
// elements. Every getter reads that message, so setter changes go wherever the message is nested.
class baseUserInfo : public command, public IBaseUserInfo {
public:
  explicit baseUserInfo(YMPSignal signal) : command(std::move(signal)) {}

  // An id of 0 counts as unset. With id 5, both name and number are removed. With id 0 and name
  // "a", only the number is removed. With id 0 and an empty name, all three elements stay.
  void Compact() override {
    if (GetUserID() != 0) {
      m_signal.RemoveElement(e_ele_userName);
      m_signal.RemoveElement(e_ele_userNumber);
    } else if (!GetUserName().empty()) {
      m_signal.RemoveElement(e_ele_userNumber);
    }
  }
  int64_t GetUserID() const override { return Int64(e_ele_userID); }
  void SetUserID(int64_t userID) override { SetInt64(e_ele_userID, userID); }
  std::string GetUserName() const override { return Text(e_ele_userName); }
  void SetUserName(const std::string& name) override { SetText(e_ele_userName, name); }
  std::string GetUserNumber() const override { return Text(e_ele_userNumber); }
  void SetUserNumber(const std::string& number) override { SetText(e_ele_userNumber, number); }
  bool IsComplete() const override {
    // An id of 0, or an empty name or number, makes the identity incomplete.
    return GetUserID() != 0 && !GetUserName().empty() && !GetUserNumber().empty();
  }
  BaseUserInfo ToBaseUserInfo() const override { return BaseUserInfo(GetUserID(), GetUserName(), GetUserNumber()); }
  // Copies field by field through the target's setters, so any implementation of the interface can
  // receive the values.
  void CopyTo(const std::shared_ptr<IBaseUserInfo>& target) const override {
    if (!target)
      return;
    target->SetUserID(GetUserID());
    target->SetUserName(GetUserName());
    target->SetUserNumber(GetUserNumber());
  }
};

} // namespace cmd::impl

namespace cmd {

// Made from values, an identity is typed the way the protocol nests one.
std::shared_ptr<IBaseUserInfo> IBaseUserInfo::New(int64_t userID, const std::string& name,
                                                  const std::string& number) {
  YMPSignal signal(e_sig_baseUserInfo);
  signal.SetInt64(e_ele_userID, userID);
  signal.SetString(e_ele_userName, name);
  signal.SetString(e_ele_userNumber, number);
  return std::make_shared<impl::baseUserInfo>(std::move(signal));
}

std::shared_ptr<IBaseUserInfo> IBaseUserInfo::New(const BaseUserInfo& user) {
  return New(user.GetUserID(), user.GetUserName(), user.GetUserNumber());
}

std::shared_ptr<IBaseUserInfo> IBaseUserInfo::New(const YMPSignal& signal) {
  // Only the three identity elements are taken, and as raw values, so their encoding is kept. An
  // element missing from the source stays missing instead of becoming 0 or empty.
  YMPSignal identity(e_sig_baseUserInfo);
  std::string raw;
  for (int tag : {e_ele_userID, e_ele_userName, e_ele_userNumber})
    if (signal.GetRaw(tag, raw))
      identity.SetRaw(tag, raw);
  return std::make_shared<impl::baseUserInfo>(std::move(identity));
}

// Unlike the other factories, this one starts from a default-constructed YMPSignal rather than one
// created as e_sig_baseUserInfo.
std::shared_ptr<IBaseUserInfo> IBaseUserInfo::New() { return std::make_shared<impl::baseUserInfo>(YMPSignal()); }

} // namespace cmd
