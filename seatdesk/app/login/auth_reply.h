// The authentication reply: an XML document with the result code, the
// signalling credentials enciphered under the typed password, the customer
// web addresses and the transfer groups. GUI thread (it writes qel::env).
#pragma once

#include <string>
#include <string_view>

namespace qel::login {

// Result codes that refuse the login; any other number grants it.
enum AuthCode {
  e_authBusy = 101,
  e_authNoAccount = 102,
  e_authWrongPassword = 103,
  e_authWrongAccount = 104,
  e_authDisabled = 105,
};

struct AuthRefusal {
  std::string text;
  bool focusPassword = false;
};

// Reads qel::env::g_password (the key), g_agentNumber (the agent's own entry
// is no transfer target) and g_homeUrl (the signed query of the request).
// 1: granted; `user` and `password` hold the signalling credentials, and the
// switch code, the web addresses and the groups are stored in qel::env.
// 0: `refusal` says what to show, and nothing was stored.
int ParseAuthReply(std::string_view reply, std::string& user, std::string& password, AuthRefusal& refusal);

} // namespace qel::login
