// The token and authentication addresses: the token reply's forms, the exact
// signed address, and encoding of what is typed or received.
#include <gtest/gtest.h>

#include "login/auth_request.h"
#include "login/auth_sign.h"

namespace {

using namespace qel::login;

// A loopback address used only to build the expected addresses; no test in this file opens a
// connection to it.
constexpr const char* kServer = "127.0.0.1:780";
// These are the worked signs from auth_sign_test for acme, 1001 and secret, with and without the
// token entry. The second is expected whenever the reply lacks the two-line form.
constexpr const char* kSignWithToken = "e70adc29320788f09dfdd8e23809b51c";
constexpr const char* kSignWithoutToken = "d2a2d7be2c21b398f302c7084f50390a";

TEST(AuthRequestTest, TokenAddress) {
  EXPECT_EQ(TokenAddress("auth.example:780"), "http://auth.example:780/qel_token");
}

// The two-line form is taken only when the reply holds exactly two newlines. The token is the text
// before the first one, the extra is the text between them, and anything after the second is
// dropped: "a\nb\nrest" gives "a" and "b". With no, one or three newlines, the whole reply is the
// token and hasToken stays false.
TEST(AuthRequestTest, TokenReplyForms) {
  struct Case {
    const char* reply;
    const char* token;
    bool hasToken;
    const char* extra;
  };
  const Case cases[] = {
      {"abc123\nfrom=crm\n", "abc123", true, "from=crm"},
      {"abc123\r\nfrom=crm\r\n", "abc123", true, "from=crm\r"},
      {"abc123", "abc123", false, ""},
      {"abc123\nfrom=crm", "abc123\nfrom=crm", false, ""},
      {"a\nb\nc\nd", "a\nb\nc\nd", false, ""},
      {"a\nb\nrest", "a", true, "b"},
      {"\n\n", "", true, ""},
      {"a\rb\r\nx\n", "ab\r", true, "x"},
      {"", "", false, ""},
  };
  for (const auto& c : cases) {
    const TokenReply reply = ParseTokenReply(c.reply);
    EXPECT_EQ(reply.token, c.token) << c.reply;
    EXPECT_EQ(reply.hasToken, c.hasToken) << c.reply;
    EXPECT_EQ(reply.extra, c.extra) << c.reply;
  }
}

// The query is token, name, ext and sign, then the extra. A reply without the two-line form still
// sends its token, but its sign covers only name and ext, and an empty extra follows the last "&".
// The CR that a CRLF reply leaves in the extra travels as %0D.
TEST(AuthRequestTest, AuthAddressOfEachTokenForm) {
  const std::string head = std::string("http://") + kServer + "/qel_auth";
  const std::pair<const char*, std::string> cases[] = {
      {"abc123\nfrom=crm\n", "?token=abc123&name=acme&ext=1001&sign=" + std::string(kSignWithToken) + "&from=crm"},
      {"abc123\r\nfrom=crm\r\n",
       "?token=abc123&name=acme&ext=1001&sign=" + std::string(kSignWithToken) + "&from=crm%0D"},
      {"abc123", "?token=abc123&name=acme&ext=1001&sign=" + std::string(kSignWithoutToken) + "&"},
  };
  for (const auto& [reply, query] : cases) {
    const AuthRequest request = BuildAuthRequest(kServer, ParseTokenReply(reply), "acme", "1001", "secret");
    EXPECT_EQ(request.address, head + query) << reply;
    EXPECT_EQ(request.signedQuery, query) << reply;
  }
}

TEST(AuthRequestTest, ValuesAreEncodedNotSubstitutedAndTheSignCoversTheRawTexts) {
  TokenReply token;
  token.token = "[name]&x#y\r";
  token.hasToken = true;
  // The sign is computed over the raw texts, while the address carries them percent-encoded. So an
  // "&" or "#" inside a value can start neither a new parameter nor a fragment.
  const AuthRequest request = BuildAuthRequest(kServer, token, "a&b", "10 1", "secret");
  const std::string sign = ComputeAuthSign({{"token", token.token}, {"name", "a&b"}, {"ext", "10 1"}}, "secret");
  EXPECT_EQ(request.signedQuery, "?token=%5Bname%5D%26x%23y%0D&name=a%26b&ext=10%201&sign=" + sign + "&");
}

// Every byte outside letters, digits and "-._~" becomes an uppercase %XX, one escape per UTF-8
// byte. A "%41" already in the text is escaped again rather than kept.
TEST(AuthRequestTest, PercentEncodeKeepsOnlyUnreservedBytes) {
  const std::pair<const char*, const char*> cases[] = {
      {"AZaz09-._~", "AZaz09-._~"}, {"a b", "a%20b"},  {"a+b=c&d", "a%2Bb%3Dc%26d"},
      {"密", "%E5%AF%86"},           {"%41", "%2541"}, {"\r\n", "%0D%0A"},
  };
  for (const auto& [raw, encoded] : cases)
    EXPECT_EQ(PercentEncode(raw), encoded) << raw;
}

// Unlike PercentEncode, the extra keeps "=", "&", "/", "?", ":", "@" and any well-formed %XX
// escape, so its own parameters survive. A "%" not followed by two hex digits, as in "%zz" or
// "%4", becomes %25.
TEST(AuthRequestTest, QueryTextKeepsItsParametersAndEncodesTheRest) {
  const std::pair<const char*, const char*> cases[] = {
      {"a=1&b=2", "a=1&b=2"}, {"from=crm\r", "from=crm%0D"}, {"a b#c", "a%20b%23c"},
      {"v=%41", "v=%41"},     {"v=%zz", "v=%25zz"},          {"v=%4", "v=%254"},
      {"p=/x?y:z@w", "p=/x?y:z@w"},
  };
  for (const auto& [raw, encoded] : cases)
    EXPECT_EQ(EncodeQueryText(raw), encoded) << raw;
}

} // namespace
