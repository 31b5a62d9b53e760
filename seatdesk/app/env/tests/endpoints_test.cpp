// Endpoints: the constants, overrides from the settings, and bad entries
// skipped with a warning.
#include "env/endpoints.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "runtime/trace.h"

namespace {

using List = std::vector<std::string>;

// All four hosts on 1800, then the same four on 1810, in the order DefaultLoginServers builds
// them.
const List kDefaults{"login1.seatdesk.invalid:1800", "login2.seatdesk.invalid:1800", "login3.seatdesk.invalid:1800",
                     "login4.seatdesk.invalid:1800", "login1.seatdesk.invalid:1810", "login2.seatdesk.invalid:1810",
                     "login3.seatdesk.invalid:1810", "login4.seatdesk.invalid:1810"};

struct EndpointsTest : ::testing::Test {
  std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("endpoints_test." + std::to_string(getpid()));
  // SetUp points XDG_CONFIG_HOME at a temporary directory named by the process id. TearDown
  // deletes that directory and unsets the variable, because each test expects no values left by an
  // earlier one.
  void SetUp() override { setenv("XDG_CONFIG_HOME", home.c_str(), 1); }
  void TearDown() override {
    std::filesystem::remove_all(home);
    unsetenv("XDG_CONFIG_HOME");
  }
  // Writes through this object go to kSettingsKey, the key GetEndpoints reads by default.
  rt::Settings settings{qel::env::kSettingsKey};
};

} // namespace

TEST_F(EndpointsTest, WithoutSettingsTheConstantsApply) {
  // With no stored values, every field falls back to its constant.
  const auto endpoints = qel::env::GetEndpoints();
  EXPECT_EQ(endpoints.loginServers, kDefaults);
  EXPECT_EQ(endpoints.devServer, "127.0.0.1:1800");
  EXPECT_EQ(endpoints.redirectServer, "auth.seatdesk.invalid:780");
  EXPECT_EQ(endpoints.LoginList(""), kDefaults);
  // Any value of the server option means the development server alone.
  EXPECT_EQ(endpoints.LoginList("x"), List{"127.0.0.1:1800"});
  EXPECT_EQ(endpoints.LoginList("0"), List{"127.0.0.1:1800"});
}

TEST_F(EndpointsTest, SettingsReplaceEachEndpoint) {
  // Spaces around an entry are trimmed, and "localhost" without a port takes the login port 1800.
  ASSERT_TRUE(settings.Set("LoginServers", "127.0.0.1:4001; 127.0.0.1:4002 ;localhost"));
  ASSERT_TRUE(settings.Set("DevServer", "127.0.0.1:4100"));
  // The redirect server without a port takes 780, not the login port.
  ASSERT_TRUE(settings.Set("RedirectServer", "127.0.0.1"));
  const auto endpoints = qel::env::GetEndpoints();
  EXPECT_EQ(endpoints.loginServers, (List{"127.0.0.1:4001", "127.0.0.1:4002", "localhost:1800"}));
  EXPECT_EQ(endpoints.devServer, "127.0.0.1:4100");
  EXPECT_EQ(endpoints.redirectServer, "127.0.0.1:780");
  EXPECT_EQ(endpoints.LoginList("s"), List{"127.0.0.1:4100"});
}

TEST_F(EndpointsTest, BadEntriesAreSkippedWithAWarningNamingThem) {
  // Each case holds a LoginServers value, the servers expected and the quoted entries expected in
  // warnings, with one warning line per entry.
  const struct {
    const char* name;
    const char* list;
    List expected;
    std::vector<std::string> warned;
  } cases[] = {
      {"port zero", "a:0;b:1", {"b:1"}, {"\"a:0\""}},
      {"port too big", "a:65536;b:65535", {"b:65535"}, {"\"a:65536\""}},
      {"port not a number", "a:18x0;a:-1;a:;b", {"b:1800"}, {"\"a:18x0\"", "\"a:-1\"", "\"a:\""}},
      {"no host", ":1800;b:2", {"b:2"}, {"\":1800\""}},
      {"path or scheme", "http://a:1;a/b:1;c:3", {"c:3"}, {"\"http://a:1\"", "\"a/b:1\""}},
      {"nothing good left", "x y:1;:2", kDefaults, {"\"x y:1\"", "\":2\""}},
      {"only separators", ";; ;", kDefaults, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites the same setting, so an earlier case leaves nothing behind for the
    // next.
    ASSERT_TRUE(settings.Set("LoginServers", c.list));
    // The capture starts after Set, so only what is traced during GetEndpoints is counted.
    PTrace::Capture capture(1);
    EXPECT_EQ(qel::env::GetEndpoints().loginServers, c.expected);
    // Matching the count also shows that blank and good entries trace nothing.
    EXPECT_EQ(capture.Lines().size(), c.warned.size());
    for (const auto& value : c.warned)
      EXPECT_TRUE(capture.Contains("WARN\tEndpoints skipped LoginServers entry " + value)) << value;
  }
}

TEST_F(EndpointsTest, ABadSingleServerKeepsItsConstant) {
  // 99999 is above 65535 and "bad host" has a space, so each server keeps its constant and is
  // warned about under its own setting name.
  ASSERT_TRUE(settings.Set("DevServer", "127.0.0.1:99999"));
  ASSERT_TRUE(settings.Set("RedirectServer", "bad host"));
  PTrace::Capture capture(1);
  const auto endpoints = qel::env::GetEndpoints();
  EXPECT_EQ(endpoints.devServer, "127.0.0.1:1800");
  EXPECT_EQ(endpoints.redirectServer, "auth.seatdesk.invalid:780");
  EXPECT_TRUE(capture.Contains("WARN\tEndpoints skipped DevServer entry \"127.0.0.1:99999\""));
  EXPECT_TRUE(capture.Contains("WARN\tEndpoints skipped RedirectServer entry \"bad host\""));
}
