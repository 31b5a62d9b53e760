// qel::user::impl::SeatUser: identity, presence, start-up stage and account
// data of the logged-in agent, observable for presence changes.
#include "user/user.h"

#include "cmd/cur_user_info.h"
#include "observer/observer_list.h"
#include "protocol/ymp_records.h"
#include "user/state.h"

namespace qel::user::impl {

// Every interface is answered by forwarding: identity calls go to m_identity, account calls to
// m_account and presence calls to m_presence. Observers hear about presence only when Notify is
// called, and the session adapter sends the sub-state on every Notify, even one that repeats the
// same state.
class SeatUser : public IUser,
                 public func::IState,
                 public cmd::ICurUserInfo,
                 public corvane::IObservable,
                 public corvane::IObserver,
                 public std::enable_shared_from_this<SeatUser> {
public:
  // The agent starts with user ID 0 and an empty name, knowing only the login number. The session
  // fills in the rest, for example ID 1001 and the name in the login test.
  explicit SeatUser(const std::string& loginNumber)
      : m_identity(cmd::IBaseUserInfo::New(0, "", loginNumber)), m_account(cmd::ICurUserInfo::New()) {}

  // IUser
  int64_t GetUserID() const override { return m_identity->GetUserID(); }
  void SetUserID(int64_t userID) override { m_identity->SetUserID(userID); }
  std::string GetUserName() const override { return m_identity->GetUserName(); }
  void SetUserName(const std::string& name) override { m_identity->SetUserName(name); }
  std::string GetUserNumber() const override { return m_identity->GetUserNumber(); }
  void SetUserNumber(const std::string& number) override { m_identity->SetUserNumber(number); }
  // Copies the identity only; presence, ready stage and account data are not copied.
  void CopyTo(const std::shared_ptr<cmd::IBaseUserInfo>& target) const override { m_identity->CopyTo(target); }
  // This agent's flag is always 0.
  int GetUserFlag() const override { return 0; }
  int GetReadyStage() const override { return m_readyStage; }
  // Stores any value as given; no stage is checked.
  void SetReadyStage(int stage) override { m_readyStage = stage; }

  // func::IState
  int GetState() const override { return m_presence.GetSubState(); }
  // Changes presence silently. Nothing reaches the server until Notify is called.
  void SetState(int state) override { m_presence.SetSubState(state); }

  // cmd::ICurUserInfo
  std::string GetExtraText1() const override { return m_account->GetExtraText1(); }
  // After login, the session keeps the normalised password here.
  void SetExtraText1(const std::string& text) override { m_account->SetExtraText1(text); }
  int64_t GetAccountID() const override { return m_account->GetAccountID(); }
  void SetAccountID(int64_t userID) override { m_account->SetAccountID(userID); }
  double GetBalance() const override { return m_account->GetBalance(); }
  void SetBalance(double balance) override { m_account->SetBalance(balance); }
  int64_t GetExpireTime() const override { return m_account->GetExpireTime(); }
  void SetExpireTime(int64_t time) override { m_account->SetExpireTime(time); }
  int64_t GetPoint() const override { return m_account->GetPoint(); }
  void SetPoint(int64_t point) override { m_account->SetPoint(point); }
  std::string GetExtraText2() const override { return m_account->GetExtraText2(); }
  void SetExtraText2(const std::string& text) override { m_account->SetExtraText2(text); }
  int64_t GetCurrentLoginTime() const override { return m_account->GetCurrentLoginTime(); }
  void SetCurrentLoginTime(int64_t time) override { m_account->SetCurrentLoginTime(time); }
  int64_t GetLastLoginTime() const override { return m_account->GetLastLoginTime(); }
  void SetLastLoginTime(int64_t time) override { m_account->SetLastLoginTime(time); }
  std::string GetCurrentLoginIP() const override { return m_account->GetCurrentLoginIP(); }
  void SetCurrentLoginIP(const std::string& ip) override { m_account->SetCurrentLoginIP(ip); }
  std::string GetLastLoginIP() const override { return m_account->GetLastLoginIP(); }
  void SetLastLoginIP(const std::string& ip) override { m_account->SetLastLoginIP(ip); }
  std::string GetExtraText3() const override { return m_account->GetExtraText3(); }
  void SetExtraText3(const std::string& text) override { m_account->SetExtraText3(text); }
  int GetExtraInt1() const override { return m_account->GetExtraInt1(); }
  void SetExtraInt1(int value) override { m_account->SetExtraInt1(value); }
  std::string GetExtraText4() const override { return m_account->GetExtraText4(); }
  void SetExtraText4(const std::string& text) override { m_account->SetExtraText4(text); }
  unsigned GetOnlineTime() const override { return m_account->GetOnlineTime(); }
  void SetOnlineTime(unsigned seconds) override { m_account->SetOnlineTime(seconds); }
  unsigned GetLoginCount() const override { return m_account->GetLoginCount(); }
  void SetLoginCount(unsigned count) override { m_account->SetLoginCount(count); }
  int GetExtraInt2() const override { return m_account->GetExtraInt2(); }
  void SetExtraInt2(int value) override { m_account->SetExtraInt2(value); }
  int GetExtraInt3() const override { return m_account->GetExtraInt3(); }
  void SetExtraInt3(int value) override { m_account->SetExtraInt3(value); }
  std::string GetExtraText5() const override { return m_account->GetExtraText5(); }
  void SetExtraText5(const std::string& text) override { m_account->SetExtraText5(text); }
  int GetExtraInt4() const override { return m_account->GetExtraInt4(); }
  void SetExtraInt4(int value) override { m_account->SetExtraInt4(value); }
  std::string GetExtraText6() const override { return m_account->GetExtraText6(); }
  void SetExtraText6(const std::string& text) override { m_account->SetExtraText6(text); }

  // corvane::IObservable
  void Attach(const std::weak_ptr<corvane::IObserver>& observer) override { m_observers.Attach(observer); }
  void Detach(const std::weak_ptr<corvane::IObserver>& observer) override { m_observers.Detach(observer); }
  // Passes this object as the source, so an observer can cast it to func::IState to read the
  // presence.
  void Notify() override { m_observers.Notify(this); }

  // corvane::IObserver: the agent follows nobody.
  void OnUpdate(corvane::IObservable*) override {}

private:
  std::shared_ptr<cmd::IBaseUserInfo> m_identity;
  // The ready stage starts at e_loggedIn until something calls SetReadyStage.
  int m_readyStage = e_loggedIn;
  UserSubState m_presence;
  std::shared_ptr<cmd::ICurUserInfo> m_account;
  // Holds the observers attached through Attach and is notified only from Notify.
  corvane::tools::ObserverList m_observers;
};

} // namespace qel::user::impl

namespace qel::user {

std::shared_ptr<IUser> IUser::New(const std::string& loginNumber) {
  // make_shared is required because the class derives from enable_shared_from_this, which works
  // only for an object owned by a shared_ptr.
  return std::make_shared<impl::SeatUser>(loginNumber);
}

} // namespace qel::user
