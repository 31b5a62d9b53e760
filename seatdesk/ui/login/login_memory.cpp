// Prefill and the account data a login keeps.
#include "login/login_memory.h"

#include "config/config_user.h"
#include "env/env.h"

namespace qel::login {

// Values kept from a login earlier in this run (a non-empty g_account) take precedence over the
// configuration and include the password; busyAfterLogin stays false in that case.
LoginPrefill GetLoginPrefill(const config::IConfigUser* user) {
  LoginPrefill prefill;
  if (!env::g_account.empty()) {
    prefill.account = env::g_account;
    prefill.agentNumber = env::g_agentNumber;
    prefill.password = env::g_password;
    return prefill;
  }
  // Without a configuration user, every field stays empty.
  if (!user)
    return prefill;
  prefill.account = user->GetMainAccount();
  prefill.agentNumber = user->GetSubAccount();
  prefill.busyAfterLogin = user->GetLoginState() == config::kLoginStateBusy;
  return prefill;
}

// Writes only to the user configuration; no password is passed here.
void StoreLogin(config::IConfigUser& user, const std::string& account, const std::string& agentNumber, bool busy) {
  user.SetMainAccount(account);
  user.SetSubAccount(agentNumber);
  user.SetLoginState(busy ? config::kLoginStateBusy : config::kLoginStateIdle);
}

} // namespace qel::login
