// The authentication sign against worked values.
#include <gtest/gtest.h>

#include <algorithm>

#include "login/auth_sign.h"

namespace {

using qel::login::AuthDictionary;
using qel::login::ComputeAuthSign;

// The first two signs are the ones auth_request_test and login_flow_test hard-code. A change to
// how the sign is computed must update them there too.
TEST(AuthSignTest, WorkedValues) {
  struct Case {
    const char* name;
    AuthDictionary dictionary;
    const char* password;
    const char* sign;
  };
  const Case cases[] = {
      {"with token", {{"token", "abc123"}, {"name", "acme"}, {"ext", "1001"}}, "secret",
       "e7be57b121fe5fd478ad0a21768e6a88"},
      {"without token", {{"name", "acme"}, {"ext", "1001"}}, "secret", "d2dd7a9678ac8bb79a700e5f609ac79c"},
      {"empty password", {{"token", "abc123"}, {"name", "acme"}, {"ext", "1001"}}, "", ""},
      {"empty dictionary", {}, "secret", "00000000000000000000000000000000"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ComputeAuthSign(c.dictionary, c.password), c.sign) << c.name;
}

TEST(AuthSignTest, EveryEntryOrderGivesTheSameSign) {
  // The entries start in ascending order, so next_permutation walks all six orders before it
  // returns false.
  AuthDictionary dictionary{{"ext", "1001"}, {"name", "acme"}, {"token", "abc123"}};
  do {
    EXPECT_EQ(ComputeAuthSign(dictionary, "secret"), "e7be57b121fe5fd478ad0a21768e6a88");
  } while (std::next_permutation(dictionary.begin(), dictionary.end()));
}

TEST(AuthSignTest, KeyPasswordAndValueAreJoinedAsBytes) {
  // "ab" + "c" + "d" and "a" + "bc" + "d" digest the same bytes; a non-ASCII
  // password enters as its UTF-8 bytes.
  EXPECT_EQ(ComputeAuthSign({{"ab", "d"}}, "c"), ComputeAuthSign({{"a", "d"}}, "bc"));
  // A non-ASCII password gives a sign different from one made of question marks, so its characters
  // are not narrowed away. The sign is still 32 characters long.
  EXPECT_NE(ComputeAuthSign({{"name", "acme"}}, "密码"), ComputeAuthSign({{"name", "acme"}}, "??"));
  EXPECT_EQ(ComputeAuthSign({{"name", "acme"}}, "密码").size(), 32u);
}

} // namespace
