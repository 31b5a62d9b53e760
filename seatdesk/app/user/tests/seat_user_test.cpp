// The logged-in agent: identity, presence and account data behind their
// interfaces, and observers told only when somebody notifies.
#include <gtest/gtest.h>

#include "cmd/cur_user_info.h"
#include "observer/observable.h"
#include "observer/observer.h"
#include "user/state.h"
#include "user/user.h"

namespace {

// Records the presence value on every update whose source is also a func::IState; updates from any
// other source are dropped, so `seen` holds only presence values.
class StateProbe : public corvane::IObserver {
public:
  void OnUpdate(corvane::IObservable* source) override {
    if (auto* state = dynamic_cast<func::IState*>(source))
      seen.push_back(state->GetState());
  }
  std::vector<int> seen;
};

} // namespace

// A new agent carries only the login number: id 0, empty name, flag 0, stage e_loggedIn and
// presence 0. After the setters, CopyTo moves id, name and number into a base-user-info record,
// and the flag stays 0.
TEST(SeatUser, StartsWithTheLoginNumberAndNothingElse) {
  auto user = qel::user::IUser::New("8001");
  EXPECT_EQ(user->GetUserID(), 0);
  EXPECT_EQ(user->GetUserName(), "");
  EXPECT_EQ(user->GetUserNumber(), "8001");
  EXPECT_EQ(user->GetUserFlag(), 0);
  EXPECT_EQ(user->GetReadyStage(), qel::user::IUser::e_loggedIn);
  EXPECT_EQ(std::dynamic_pointer_cast<func::IState>(user)->GetState(), 0);

  user->SetUserID(1001);
  user->SetUserName("坐席一号");
  user->SetUserNumber("8002");
  user->SetReadyStage(qel::user::IUser::e_homePageLoaded);
  auto copy = cmd::IBaseUserInfo::New();
  user->CopyTo(copy);
  EXPECT_EQ(copy->ToBaseUserInfo(), BaseUserInfo(1001, "坐席一号", "8002"));
  // e_homePageLoaded is 1, so the stage reads back as that plain number.
  EXPECT_EQ(user->GetReadyStage(), 1);
  EXPECT_EQ(user->GetUserFlag(), 0);
}

// SetState on its own reaches no observer. Each Notify hands over the presence current at that
// moment. Two Notify calls after SetState(2) therefore record 2 twice, and the one after
// SetState(4) records 4.
TEST(SeatUser, ObserversHearEveryNotifyAndNothingElse) {
  auto user = qel::user::IUser::New("8001");
  auto probe = std::make_shared<StateProbe>();
  std::dynamic_pointer_cast<corvane::IObservable>(user)->Attach(probe);
  auto state = std::dynamic_pointer_cast<func::IState>(user);
  state->SetState(2);
  EXPECT_TRUE(probe->seen.empty());
  std::dynamic_pointer_cast<corvane::IObservable>(user)->Notify();
  std::dynamic_pointer_cast<corvane::IObservable>(user)->Notify();
  state->SetState(4);
  std::dynamic_pointer_cast<corvane::IObservable>(user)->Notify();
  EXPECT_EQ(probe->seen, (std::vector<int>{2, 2, 4}));
}

// Setting account id 55 through cmd::ICurUserInfo leaves the identity's user id at 0. Each account
// field reads back exactly what was set.
TEST(SeatUser, AccountDataIsItsOwnAndSeparateFromTheIdentity) {
  auto user = qel::user::IUser::New("8001");
  auto account = std::dynamic_pointer_cast<cmd::ICurUserInfo>(user);
  ASSERT_NE(account, nullptr);
  account->SetExtraText1("secret");
  account->SetAccountID(55);
  account->SetBalance(9.5);
  account->SetLoginCount(3);
  account->SetExtraInt4(4);
  EXPECT_EQ(account->GetExtraText1(), "secret");
  EXPECT_EQ(account->GetAccountID(), 55);
  EXPECT_EQ(user->GetUserID(), 0);
  EXPECT_EQ(account->GetBalance(), 9.5);
  EXPECT_EQ(account->GetLoginCount(), 3u);
  EXPECT_EQ(account->GetExtraInt4(), 4);
  // The agent observes nothing itself.
  std::dynamic_pointer_cast<corvane::IObserver>(user)->OnUpdate(nullptr);
}
