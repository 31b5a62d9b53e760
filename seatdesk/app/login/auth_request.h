// The two addresses of the HTTP login: the token address on the redirect
// server, and the signed authentication address built from the token reply.
// Every text put in an address is percent-encoded, so that nothing typed or
// received can change what the request asks; the sign covers the raw texts.
#pragma once

#include <string>
#include <string_view>

namespace qel::login {

inline constexpr const char* kTokenPath = "/qel_token";
inline constexpr const char* kAuthPath = "/qel_auth";

// "http://" + server ("host:port") + "/qel_token".
std::string TokenAddress(const std::string& redirectServer);

// The token reply split at every "\n": with exactly three pieces the token is
// the first without its first "\r" and the extra text is the second, kept as
// it is; with any other count the whole reply is the token text and the
// token does not enter the sign.
struct TokenReply {
  std::string token;
  bool hasToken = false; // the token enters the sign
  std::string extra;
};
TokenReply ParseTokenReply(const std::string& reply);

struct AuthRequest {
  std::string address;
  // The address from its "?" to the end, "?" included; the home page
  // carries it.
  std::string signedQuery;
};

// "http://" + server + "/qel_auth?token=..&name=..&ext=..&sign=..&" + extra.
AuthRequest BuildAuthRequest(const std::string& redirectServer, const TokenReply& token, const std::string& account,
                             const std::string& agentNumber, const std::string& password);

// Every byte outside A-Z a-z 0-9 - . _ ~ as "%XX".
std::string PercentEncode(std::string_view value);
// The server's own query text: what a query may carry stays ("=", "&", a
// valid "%XX"), everything else ("\r", space, "#", controls, non-ASCII)
// becomes "%XX".
std::string EncodeQueryText(std::string_view text);

} // namespace qel::login
