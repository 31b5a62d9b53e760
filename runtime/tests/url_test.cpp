/*
 * Checks PURL parsing with a table of cases and a few direct tests. Each UrlCase holds an input
 * and the parts expected after Parse, and the parameterized test stops at the success flag when
 * parsing must fail. Later tests call rt::RegisterUrlScheme before parsing. The registered
 * PURLLegacyScheme flags then decide whether host, user, password, port defaults and relative
 * forms are accepted. The last test checks that TranslateString and UntranslateString undo each
 * other.
 */
#include "runtime/url.h"

#include <gtest/gtest.h>

namespace {

// One parse expectation; the part fields are compared only when ok is true, so failing rows leave
// them empty.
struct UrlCase {
  const char* text;
  bool ok;
  const char* scheme;
  const char* host;
  uint16_t port;
  const char* path;
  const char* query;
};

// Lets gtest name a failing parameter by its input text instead of dumping the struct's bytes.
std::ostream& operator<<(std::ostream& os, const UrlCase& c) { return os << c.text; }

class UrlParse : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlParse, PartsFollowTheScheme) {
  const UrlCase& c = GetParam();
  PURL url;
  // ASSERT ends the case here, so a wrong success flag is reported once instead of also failing
  // every part comparison.
  ASSERT_EQ(url.Parse(c.text), c.ok) << c.text;
  if (!c.ok)
    return;
  EXPECT_EQ(url.GetScheme(), c.scheme);
  EXPECT_EQ(url.GetHostName(), c.host);
  EXPECT_EQ(url.GetPort(), c.port);
  EXPECT_EQ(url.GetPath(), c.path);
  EXPECT_EQ(url.GetQuery(), c.query);
}

// The rows show several rules. A brisko URL gets a lower-case scheme even when written in upper
// case, its ';' parameters are kept out of the query, and it is refused with an authority or a
// bare path. https fills in 443 when no port is given. Port 99999 fails because it is above 65535,
// the largest uint16_t.
INSTANTIATE_TEST_SUITE_P(
    Cases, UrlParse,
    ::testing::Values(
        UrlCase{"brisko:?id=7&name=a%20b", true, "brisko", "", 0, "", "id=7&name=a%20b"},
        UrlCase{"BRISKO:?x", true, "brisko", "", 0, "", "x"},
        UrlCase{"brisko:;mode=1?q=2", true, "brisko", "", 0, "", "q=2"},
        UrlCase{"brisko://host:80/path?q", false, "", "", 0, "", ""},
        UrlCase{"brisko:path", false, "", "", 0, "", ""},
        UrlCase{"http://example.test:780/qel_token?a=1", true, "http", "example.test", 780, "/qel_token", "a=1"},
        UrlCase{"https://h/x", true, "https", "h", 443, "/x", ""},
        UrlCase{"http://h:99999/", false, "", "", 0, "", ""},
        UrlCase{"nosuch://h/", false, "", "", 0, "", ""},
        UrlCase{"no scheme", false, "", "", 0, "", ""}));

TEST(Url, BriskoCarriesQueryAndParametersButNoHost) {
  // GetQueryVars decodes the percent escape in target to its raw bytes, while the ';' pairs come
  // back separately through GetParamVars.
  PURL url("brisko:;a=1;b=two?cmd=open&target=%E4%B8%AD");
  ASSERT_FALSE(url.IsEmpty());
  EXPECT_EQ(url.GetParamVars(), (std::map<std::string, std::string>{{"a", "1"}, {"b", "two"}}));
  auto vars = url.GetQueryVars();
  EXPECT_EQ(vars["cmd"], "open");
  EXPECT_EQ(vars["target"], "\xE4\xB8\xAD");
  EXPECT_TRUE(url.GetHostName().empty());
  EXPECT_FALSE(url.HasPort());
}

TEST(Url, RegisteredSchemeIsParsedByItsRules) {
  PURLLegacyScheme scheme;
  scheme.name = "testscheme";
  scheme.hasHostPort = true;
  scheme.defaultPort = 1800;
  // After registration, parses of testscheme use these rules: a missing port becomes defaultPort
  // 1800, and the form with a path is refused.
  rt::RegisterUrlScheme(scheme);
  PURL url("testscheme://server.test");
  EXPECT_EQ(url.GetHostName(), "server.test");
  EXPECT_EQ(url.GetPort(), 1800);
  EXPECT_FALSE(PURL().Parse("testscheme://server.test/path"));
}

struct SchemeRuleCase {
  const char* what;
  bool userIfNoAt, hostToLocal, relative;
  const char* text;
  bool ok;
  const char* user;
  const char* password;
  const char* host;
  const char* path;
};

TEST(Url, UserIfNoAtHostToLocalAndRelativeFollowTheScheme) {
  const SchemeRuleCase cases[] = {
      {"host without @", false, false, false, "rules://agent/x", true, "", "", "agent", "/x"},
      {"user without @", true, false, false, "rules://agent/x", true, "agent", "", "", "/x"},
      {"user and password without @", true, false, false, "rules://agent:pw/x", true, "agent", "pw", "", "/x"},
      {"with @ the rule changes nothing", true, false, false, "rules://a@h/x", true, "a", "", "h", "/x"},
      {"empty host stays empty", false, false, false, "rules:///x", true, "", "", "", "/x"},
      {"empty host is this machine", false, true, false, "rules://a@:99/x", true, "a", "", "localhost", "/x"},
      {"a given host is kept", false, true, false, "rules://h/x", true, "", "", "h", "/x"},
      {"relative refused", false, false, false, "rules:x/y", false, "", "", "", ""},
      {"relative implies the scheme", false, false, true, "rules:x/y", true, "", "", "", "x/y"},
      {"relative on this machine", false, true, true, "rules:/y", true, "", "", "localhost", "/y"},
  };
  // Each row registers the rules scheme again with its own three flags just before parsing, so the
  // flags in force are that row's.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PURLLegacyScheme scheme;
    scheme.name = "rules";
    scheme.hasUsername = scheme.hasPassword = scheme.hasHostPort = scheme.hasPath = true;
    scheme.defaultToUserIfNoAt = c.userIfNoAt;
    scheme.defaultHostToLocal = c.hostToLocal;
    scheme.relativeImpliesScheme = c.relative;
    scheme.defaultPort = 7;
    rt::RegisterUrlScheme(scheme);
    PURL url;
    ASSERT_EQ(url.Parse(c.text), c.ok);
    if (!c.ok)
      continue;
    EXPECT_EQ(url.GetUserName(), c.user);
    EXPECT_EQ(url.GetPassword(), c.password);
    EXPECT_EQ(url.GetHostName(), c.host);
    EXPECT_EQ(url.GetPath(), c.path);
  }
}

TEST(Url, TranslateRoundTrips) {
  std::string raw = "a b&c=d/\xE4\xB8\xAD";
  // Translating and then untranslating must give back the input unchanged, including space, '&',
  // '=', '/' and non-ASCII bytes.
  EXPECT_EQ(PURL::UntranslateString(PURL::TranslateString(raw)), raw);
  EXPECT_EQ(PURL::UntranslateString("%4"), "%4"); // truncated escape kept as text
}

} // namespace
