// The authentication reply: what a grant stores, what each refusal shows,
// and replies that lack or garble their parts.
#include <gtest/gtest.h>

#include <map>

#include "env/env.h"
#include "login/auth_reply.h"
#include "login/login_texts.h"
#include "protocol/ymp_cypher.h"

namespace {

using namespace qel::login;
namespace env = qel::env;

// Enciphers with TEA under the same key that SetUp stores in g_password, then hex-encodes, so that
// ParseAuthReply can decipher the value.
std::string Enciphered(const std::string& value, const std::string& key = "secret") {
  const YMPCypher::TEA tea(key.data(), key.size());
  return YMPCypher::Hex(tea.Encrypt(std::vector<uint8_t>(value.begin(), value.end())));
}

// Builds the <info> element with the three fields in the order ext, pwd, switch; callers pass them
// already enciphered or deliberately malformed.
std::string Info(const std::string& ext, const std::string& pwd, const std::string& sw) {
  return "<info><ext>" + ext + "</ext><pwd>" + pwd + "</pwd><switch>" + sw + "</switch></info>";
}

std::string GoodInfo() { return Info(Enciphered("8001"), Enciphered("ymp-pass"), Enciphered("95105")); }

// Wraps a result code and the rest of the reply in an <r> element.
std::string Reply(const std::string& code, const std::string& rest) {
  return "<r><code>" + code + "</code>" + rest + "</r>";
}

constexpr const char* kUrls = "<url><home_page>http://crm/home</home_page><customer_info>http://crm/c</customer_info>"
                              "<call_log>http://crm/l</call_log><set_password>http://crm/p</set_password>"
                              "<bind_phone>http://crm/b</bind_phone><calling>http://crm/call</calling></url>";

// Reads one group's members from g_extensions as a map from member id to extension.
std::map<int64_t, std::string> Members(int64_t group) {
  env::ExtensionContainer::Members members;
  env::g_extensions.GetMembers(group, members);
  return members;
}

class AuthReplyTest : public ::testing::Test {
protected:
  // env is shared by every test, so each value a parse may write is reset here. g_agentNumber 1001
  // is the agent's own entry, which is kept out of the groups. g_homeUrl is the signed query that
  // a grant appends to the home page.
  void SetUp() override {
    env::g_password = "secret";
    env::g_agentNumber = "1001";
    env::g_homeUrl = "?token=t&sign=s&";
    env::g_switchCode = "old";
    env::g_departments = {};
    env::g_extensions = {};
  }

  // Clears refusal on each call. user and password keep "before" unless the parse writes them.
  int Parse(const std::string& reply) {
    refusal = {};
    return ParseAuthReply(reply, user, password, refusal);
  }

  std::string user = "before";
  std::string password = "before";
  AuthRefusal refusal;
};

TEST_F(AuthReplyTest, AGrantStoresEverything) {
  const std::string groups = "<groups>"
                             "<g id=\"11\" name=\"一组\"><m id=\"21\" ext=\"1001\"/><m id=\"22\" ext=\"1002\"/></g>"
                             "<g id=\"12\" name=\"二组\"><m id=\"23\" ext=\"1003\"/></g>"
                             "<g id=\"11\" name=\"重名组\"><m id=\"24\" ext=\"1004\"/></g>"
                             "</groups>";
  // A code padded with spaces is still read as 0 and grants the login.
  ASSERT_EQ(Parse(Reply(" 0 ", GoodInfo() + kUrls + groups)), 1);
  EXPECT_EQ(user, "8001");
  EXPECT_EQ(password, "ymp-pass");
  EXPECT_EQ(env::g_switchCode, "95105");
  // The home page followed by the signed query set in SetUp.
  EXPECT_EQ(env::g_homeUrl, "http://crm/home?token=t&sign=s&");
  EXPECT_EQ(env::g_customerInfoUrl, "http://crm/c");
  EXPECT_EQ(env::g_callLogUrl, "http://crm/l");
  EXPECT_EQ(env::g_setPasswordUrl, "http://crm/p");
  EXPECT_EQ(env::g_bindPhoneUrl, "http://crm/b");
  EXPECT_EQ(env::g_callingUrl, "http://crm/call");
  // The first name of a group stays; the agent's own entry is no target.
  EXPECT_EQ(env::g_departments.GetDepartments(), (env::DepartmentContainer::Map{{11, "一组"}, {12, "二组"}}));
  // Group 11 gathers the members of both of its entries; member 21 is dropped because its ext
  // equals g_agentNumber.
  EXPECT_EQ(Members(11), (std::map<int64_t, std::string>{{22, "1002"}, {24, "1004"}}));
  EXPECT_EQ(Members(12), (std::map<int64_t, std::string>{{23, "1003"}}));
}

TEST_F(AuthReplyTest, AShorterValueReplacesTheLongerWhole) {
  // The first grant writes longer values than the second, so a partial overwrite would leave extra
  // characters behind.
  ASSERT_EQ(Parse(Reply("0", Info(Enciphered("80012345"), Enciphered("longpassword"), Enciphered("95105")))), 1);
  ASSERT_EQ(Parse(Reply("0", Info(Enciphered("8001"), Enciphered("short"), Enciphered("9")))), 1);
  // The 8-character "80012345" becomes exactly "8001", not "8001" followed by the rest of the old
  // value.
  EXPECT_EQ(user, "8001");
  EXPECT_EQ(password, "short");
  EXPECT_EQ(env::g_switchCode, "9");
}

TEST_F(AuthReplyTest, RefusalsShowTheirTextAndStoreNothing) {
  struct Case {
    std::string reply;
    const char* text;
    bool focusPassword;
  };
  // Codes 103 and 104 both show the wrong-password text and move the focus to the password. Code
  // 101 shows the timeout text. So does a missing, non-numeric, empty or partly numeric code, a
  // truncated document, a reply that is not XML and an empty reply.
  const Case cases[] = {
      {Reply("101", GoodInfo()), kTextServerTimeout, false},
      {Reply("102", GoodInfo()), kTextNoAccount, false},
      {Reply("103", GoodInfo()), kTextWrongPassword, true},
      {Reply("104", GoodInfo()), kTextWrongPassword, true},
      {Reply("105", GoodInfo()), kTextAgentDisabled, false},
      {"<r>" + GoodInfo() + "</r>", kTextServerTimeout, false},
      {Reply("ok", GoodInfo()), kTextServerTimeout, false},
      {Reply("", GoodInfo()), kTextServerTimeout, false},
      {Reply("1x", GoodInfo()), kTextServerTimeout, false},
      {"<r><code>0</code><info>", kTextServerTimeout, false},
      {"not xml at all", kTextServerTimeout, false},
      {"", kTextServerTimeout, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    EXPECT_EQ(Parse(c.reply), 0);
    EXPECT_EQ(refusal.text, c.text);
    EXPECT_EQ(refusal.focusPassword, c.focusPassword);
    // Each refusal must leave the outputs and the env values exactly as they were.
    EXPECT_EQ(user, "before");
    EXPECT_EQ(password, "before");
    EXPECT_EQ(env::g_switchCode, "old");
    EXPECT_EQ(env::g_homeUrl, "?token=t&sign=s&");
  }
}

TEST_F(AuthReplyTest, AGrantWithoutReadableCredentialsEmptiesWhatItLacksAndIsRefused) {
  struct Case {
    const char* name;
    std::string reply;
    const char* user;
    const char* password;
    const char* switchCode;
  };
  // Each case has code 0 but credentials that cannot all be read. The unreadable or missing ones
  // are emptied and the readable ones are kept, yet the result is 0 with the timeout text.
  const Case cases[] = {
      {"no info", Reply("0", kUrls), "", "", ""},
      {"user not hex", Reply("0", kUrls + Info("zz" + Enciphered("8001"), Enciphered("ymp-pass"), "")), "",
       "ymp-pass", ""},
      {"empty password", Reply("0", kUrls + Info(Enciphered("8001"), "", Enciphered("9"))), "8001", "", "9"},
      {"user alone", Reply("0", std::string(kUrls) + "<info><ext>" + Enciphered("8001") + "</ext></info>"), "8001", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset on each case, because the previous case writes these values.
    user = password = env::g_switchCode = "before";
    env::g_homeUrl = "?token=t&sign=s&";
    EXPECT_EQ(Parse(c.reply), 0);
    EXPECT_EQ(refusal.text, kTextServerTimeout);
    EXPECT_EQ(user, c.user);
    EXPECT_EQ(password, c.password);
    EXPECT_EQ(env::g_switchCode, c.switchCode);
    // What the grant did carry is taken as a grant's.
    EXPECT_EQ(env::g_homeUrl, "http://crm/home?token=t&sign=s&");
    EXPECT_EQ(env::g_callingUrl, "http://crm/call");
  }
}

TEST_F(AuthReplyTest, MissingOptionalPartsStayEmpty) {
  // Readable ext and pwd are enough for a grant. A switch that is not hex empties g_switchCode,
  // and a reply without <url> empties g_homeUrl and the other addresses.
  ASSERT_EQ(Parse(Reply("0", Info(Enciphered("8001"), Enciphered("ymp-pass"), "nothex"))), 1);
  EXPECT_EQ(user, "8001");
  EXPECT_EQ(env::g_switchCode, "");
  EXPECT_EQ(env::g_homeUrl, "");
  EXPECT_EQ(env::g_callingUrl, "");
  EXPECT_TRUE(env::g_departments.GetDepartments().empty());
}

TEST_F(AuthReplyTest, IdsThatAreNotDecimal64BitSkipTheirGroupOrMember) {
  const std::string groups = "<groups>"
                             "<g id=\"x11\" name=\"坏组\"><m id=\"31\" ext=\"1005\"/></g>"
                             "<g id=\"13\" name=\"三组\"><m id=\"99999999999999999999\" ext=\"1006\"/>"
                             "<m id=\"32\" ext=\"1007\"/><m ext=\"1008\"/></g>"
                             "<g name=\"无号\"/>"
                             "<g id=\"9223372036854775807\" name=\"大\"/>"
                             "</groups>";
  // "x11" skips its group together with its member. A 20-digit member id overflows 64 bits and is
  // skipped, and so is a member without an id. A group without an id is skipped. The largest
  // int64, 9223372036854775807, is accepted.
  ASSERT_EQ(Parse(Reply("0", GoodInfo() + groups)), 1);
  EXPECT_EQ(env::g_departments.GetDepartments(),
            (env::DepartmentContainer::Map{{13, "三组"}, {9223372036854775807, "大"}}));
  // Of group 13's three members, only member 32 has a valid decimal id.
  EXPECT_EQ(Members(13), (std::map<int64_t, std::string>{{32, "1007"}}));
}

} // namespace
