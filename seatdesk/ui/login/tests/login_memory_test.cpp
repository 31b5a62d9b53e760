// What the login dialog prefills on the first login of a run and on a
// re-login, and what a successful login keeps in the configuration.
#include "login/login_memory.h"

#include <gtest/gtest.h>

#include "config/config.h"
#include "config/config_user.h"
#include "env/env.h"

namespace {

namespace env = qel::env;
using qel::login::GetLoginPrefill;

// The g_account, g_agentNumber and g_password globals hold the last login of the run; they are
// cleared before and after each test so one test's re-login state cannot reach another. Each test
// gets a new configuration from IConfig::New.
class LoginMemoryTest : public ::testing::Test {
protected:
  void SetUp() override { Clear(); }
  void TearDown() override { Clear(); }
  static void Clear() {
    env::g_account.clear();
    env::g_agentNumber.clear();
    env::g_password.clear();
  }
  std::shared_ptr<config::IConfig> config = config::IConfig::New();
  // The same object seen as IConfigUser; the tests dereference it.
  std::shared_ptr<config::IConfigUser> user = std::dynamic_pointer_cast<config::IConfigUser>(config);
};

} // namespace

TEST_F(LoginMemoryTest, FirstLoginTakesTheConfigurationAndNoPassword) {
  // A round trip through StoreLogin and GetLoginPrefill: the configuration gives back the account
  // and number, never a password, and the busy state checks the box.
  qel::login::StoreLogin(*user, "acme", "1001", true);
  EXPECT_EQ(user->GetLoginState(), config::kLoginStateBusy);
  auto prefill = GetLoginPrefill(user.get());
  EXPECT_EQ(prefill.account, "acme");
  EXPECT_EQ(prefill.agentNumber, "1001");
  EXPECT_EQ(prefill.password, "");
  EXPECT_TRUE(prefill.busyAfterLogin);

  // A second store overwrites the number and the state; idle leaves the box unchecked.
  qel::login::StoreLogin(*user, "acme", "1002", false);
  EXPECT_EQ(user->GetLoginState(), config::kLoginStateIdle);
  prefill = GetLoginPrefill(user.get());
  EXPECT_EQ(prefill.agentNumber, "1002");
  EXPECT_FALSE(prefill.busyAfterLogin);
  // No configuration: nothing to show.
  EXPECT_EQ(GetLoginPrefill(nullptr).account, "");
}

TEST_F(LoginMemoryTest, ReLoginTakesWhatWasTypedWithTheBoxUnchecked) {
  // The configuration holds other/9/busy, but globals set as by an earlier login take precedence:
  // their password comes too, and the box stays unchecked although the configuration says busy.
  qel::login::StoreLogin(*user, "other", "9", true);
  env::g_account = "acme";
  env::g_agentNumber = "1001";
  env::g_password = "secret";
  const auto prefill = GetLoginPrefill(user.get());
  EXPECT_EQ(prefill.account, "acme");
  EXPECT_EQ(prefill.agentNumber, "1001");
  EXPECT_EQ(prefill.password, "secret");
  EXPECT_FALSE(prefill.busyAfterLogin);
}
