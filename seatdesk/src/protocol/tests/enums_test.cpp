// Protocol enumerations and their printable names.
#include <gtest/gtest.h>

#include "protocol/ymp_enums.h"

// TagName has one table per enumeration and prints an unknown value as Unknown Tag followed by the
// value in upper-case hex, with -1 shown as its 32-bit pattern 0xFFFFFFFF; a value cast to another
// enumeration is looked up in that enumeration's table.
TEST(TagNameTest, NamesByTable) {
  struct Case {
    std::string name;
    std::string expected;
  } cases[] = {
      {TagName(e_sig_loginAck), "e_sig_loginAck"},
      {TagName(0x801), "e_sig_loginAck"},
      {TagName(e_ele_yrtpViaTCP), "e_ele_yrtpViaTCP"},
      {TagName(1028), "e_ele_yrtpViaTCP"},
      {TagName(e_r_timeout), "e_r_timeout"},
      {TagName(E_Result(769)), "e_r_timeout"},
      {TagName(e_r_ok), "e_r_ok"},
      {TagName(e_r_fileError), "e_r_fileError"},
      {TagName(e_chc_g7221_32k), "e_chc_g7221_32k"},
      {TagName(e_actor_peer), "e_actor_peer"},
      {TagName(e_ele_null), "e_ele_null"},
      {TagName(e_ele_consume), "e_ele_consume"},
      {TagName(e_ele_command), "e_ele_command"},
      {TagName(e_sig_cbsResponse), "e_sig_cbsResponse"},
      {TagName(e_subState_phone), "e_subState_phone"},
      {TagName(e_interactType_phone), "e_interactType_phone"},
      {TagName(e_cd_both), "e_cd_both"},
      // Unknown values: "Unknown Tag" directly followed by "(0x%X)".
      {TagName(E_Result(2)), "Unknown Tag(0x2)"},
      {TagName(20), "Unknown Tag(0x14)"},
      {TagName(0x81B), "Unknown Tag(0x81B)"},
      {TagName(0xA0A), "Unknown Tag(0xA0A)"},
      {TagName(-1), "Unknown Tag(0xFFFFFFFF)"},
      {TagName(E_ClientType(5)), "Unknown Tag(0x5)"},
      // Each table holds only its own enumeration.
      {TagName(E_Result(0x800)), "Unknown Tag(0x800)"},
      {TagName(E_Actor(e_r_ok)), "e_actor_self"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.name, c.expected);
}

// Pins the numeric values of enumerators that the signal wrappers write as tags and results, so a
// change to them in the header shows up here.
TEST(TagNameTest, ValuesOfTheRanges) {
  EXPECT_EQ(e_ele_forwardTo, 19);
  EXPECT_EQ(e_ele_to, 21);
  EXPECT_EQ(e_ele_consume, 104);
  EXPECT_EQ(e_ele_frameRecvd, 0x400);
  EXPECT_EQ(e_ele_callExtraInfo, 0x407);
  EXPECT_EQ(e_ele_calledNumber, 0x500);
  EXPECT_EQ(e_ele_command, 0x50B);
  EXPECT_EQ(e_sig_userInfo, 0x81A);
  EXPECT_EQ(e_sig_getUserData, 0x81C);
  EXPECT_EQ(e_sig_roundTripAck, 0x823);
  EXPECT_EQ(e_sig_updateServerListeners, 0xA09);
  EXPECT_EQ(e_sig_serverListeners, 0xA0B);
  EXPECT_EQ(e_sig_statusReport, 0xA14);
  EXPECT_EQ(e_sig_callIndicator, 0xC0A);
  EXPECT_EQ(e_sig_monitorSubState, 0xD03);
  EXPECT_EQ(e_sig_filePut, 0xE03);
  EXPECT_EQ(e_r_locked, 0x215);
  EXPECT_EQ(e_r_tooManyClientPerComputer, 0x30A);
  EXPECT_EQ(e_r_invalidAddress, 260);
  EXPECT_EQ(e_r_duplicateLogin, 515);
  EXPECT_EQ(e_r_interrupted, 772);
  EXPECT_EQ(e_chc_g7231, 20);
  EXPECT_EQ(e_chc_h263, 210);
}

TEST(TagNameTest, EveryNamedTagAndSignalRoundTripsItsName) {
  int named = 0;
  // Scans 0 to 0xFFF: each named value below 0x800 must carry an e_ele_ name and each one from
  // 0x800 up an e_sig_ name, with 201 named in all, written as 124 + 77.
  for (int v = 0; v < 0x1000; ++v) {
    TagName name(v);
    if (name.rfind("Unknown Tag", 0) == 0) continue;
    ++named;
    EXPECT_TRUE(name.rfind(v < 0x800 ? "e_ele_" : "e_sig_", 0) == 0) << name;
  }
  EXPECT_EQ(named, 124 + 77);
  // Results have their own table, scanned the same way, and 40 values in that range carry e_r_
  // names.
  int results = 0;
  for (int v = 0; v < 0x1000; ++v)
    if (TagName(E_Result(v)).rfind("e_r_", 0) == 0) ++results;
  EXPECT_EQ(results, 40);
}
