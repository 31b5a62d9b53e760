// The sign of the authentication request: proves that the agent knows the
// password without sending it. Any thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qel::login {

// Key and value texts; the order of the entries does not change the sign.
using AuthDictionary = std::vector<std::pair<std::string, std::string>>;

// The XOR of MD5(key + password + value) over the entries, as 32 lower-case
// hex digits; "" for an empty password. Texts are taken as their UTF-8 bytes.
std::string ComputeAuthSign(const AuthDictionary& dictionary, const std::string& password);

} // namespace qel::login
