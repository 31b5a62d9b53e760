// cmd::impl::curUserInfo: the account data over an e_sig_userInfo message,
// and the desktop's own texts and integers beside it.
#include "cmd/cur_user_info.h"

#include <array>

#include "cmd/impl/command.h"
#include "protocol/ymp_enums.h"

namespace cmd::impl {

// Message-backed fields go through the command helpers on elements of m_signal. The six texts and
// four ints live only in this object's members, never in the message, so anything that takes only
// the message leaves them behind.
class curUserInfo : public command, public ICurUserInfo {
public:
  using command::command;

  // The extra texts 1 to 6 map onto m_texts indices 0 to 5 in order.
  std::string GetExtraText1() const override { return m_texts[0]; }
  void SetExtraText1(const std::string& text) override { m_texts[0] = text; }
  int64_t GetAccountID() const override { return Int64(e_ele_userID); }
  void SetAccountID(int64_t userID) override { SetInt64(e_ele_userID, userID); }
  // Returns 0 whenever GetDouble reports failure, whatever it may have left in balance.
  double GetBalance() const override {
    double balance = 0;
    return m_signal.GetDouble(e_ele_userBalance, balance) ? balance : 0;
  }
  void SetBalance(double balance) override { m_signal.SetDouble(e_ele_userBalance, balance); }
  int64_t GetExpireTime() const override { return Time(e_ele_expireTime); }
  void SetExpireTime(int64_t time) override { SetTime(e_ele_expireTime, time); }
  int64_t GetPoint() const override { return Int64(e_ele_point); }
  void SetPoint(int64_t point) override { SetInt64(e_ele_point, point); }
  std::string GetExtraText2() const override { return m_texts[1]; }
  void SetExtraText2(const std::string& text) override { m_texts[1] = text; }
  int64_t GetCurrentLoginTime() const override { return Time(e_ele_currentLoginTime); }
  void SetCurrentLoginTime(int64_t time) override { SetTime(e_ele_currentLoginTime, time); }
  int64_t GetLastLoginTime() const override { return Time(e_ele_lastLoginTime); }
  void SetLastLoginTime(int64_t time) override { SetTime(e_ele_lastLoginTime, time); }
  std::string GetCurrentLoginIP() const override { return Text(e_ele_currentLoginIP); }
  void SetCurrentLoginIP(const std::string& ip) override { SetText(e_ele_currentLoginIP, ip); }
  std::string GetLastLoginIP() const override { return Text(e_ele_lastLoginIP); }
  void SetLastLoginIP(const std::string& ip) override { SetText(e_ele_lastLoginIP, ip); }
  std::string GetExtraText3() const override { return m_texts[2]; }
  void SetExtraText3(const std::string& text) override { m_texts[2] = text; }
  // The extra ints 1 to 4 map onto m_ints indices 0 to 3 in order.
  int GetExtraInt1() const override { return m_ints[0]; }
  void SetExtraInt1(int value) override { m_ints[0] = value; }
  std::string GetExtraText4() const override { return m_texts[3]; }
  void SetExtraText4(const std::string& text) override { m_texts[3] = text; }
  // Online time and login count are unsigned values stored through the hex helper, like the result
  // and service values of the call commands.
  unsigned GetOnlineTime() const override { return Hex(e_ele_onlineTime); }
  void SetOnlineTime(unsigned seconds) override { SetHex(e_ele_onlineTime, seconds); }
  unsigned GetLoginCount() const override { return Hex(e_ele_loginCount); }
  void SetLoginCount(unsigned count) override { SetHex(e_ele_loginCount, count); }
  int GetExtraInt2() const override { return m_ints[1]; }
  void SetExtraInt2(int value) override { m_ints[1] = value; }
  int GetExtraInt3() const override { return m_ints[2]; }
  void SetExtraInt3(int value) override { m_ints[2] = value; }
  std::string GetExtraText5() const override { return m_texts[4]; }
  void SetExtraText5(const std::string& text) override { m_texts[4] = text; }
  int GetExtraInt4() const override { return m_ints[3]; }
  void SetExtraInt4(int value) override { m_ints[3] = value; }
  std::string GetExtraText6() const override { return m_texts[5]; }
  void SetExtraText6(const std::string& text) override { m_texts[5] = text; }

private:
  // Default-constructed strings, so each extra text starts empty.
  std::array<std::string, 6> m_texts;
  // The braces zero all four ints. Without them, a new object's std::array<int, 4> member would
  // hold indeterminate values.
  std::array<int, 4> m_ints{};
};

} // namespace cmd::impl

namespace cmd {

// New() starts from a default YMPSignal, while New(signal) builds over the received message. In
// both, the extra texts start empty and the extra ints start at zero.
std::shared_ptr<ICurUserInfo> ICurUserInfo::New() { return std::make_shared<impl::curUserInfo>(YMPSignal()); }
std::shared_ptr<ICurUserInfo> ICurUserInfo::New(const YMPSignal& signal) {
  return std::make_shared<impl::curUserInfo>(signal);
}

} // namespace cmd
