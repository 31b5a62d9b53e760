// What the login dialog shows when it opens, and what a successful login
// leaves in the configuration for the next start of the program.
#pragma once

#include <string>

namespace config {
class IConfigUser;
}

namespace qel::login {

struct LoginPrefill {
  std::string account;
  std::string agentNumber;
  std::string password;
  bool busyAfterLogin = false;
};

// The first login of a run (nothing typed yet): the configuration's last
// account and agent number, the box checked when it keeps the busy state,
// no password. A later login: what was typed last, the box unchecked.
LoginPrefill GetLoginPrefill(const config::IConfigUser* user);

// After success: the account, the agent number and the state chosen for
// after login (busy or idle), in memory until the services are released.
void StoreLogin(config::IConfigUser& user, const std::string& account, const std::string& agentNumber, bool busy);

} // namespace qel::login
