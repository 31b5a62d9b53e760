// Identity and presence records, the contact list, dial strings and the
// double-byte text boundary.
#include <gtest/gtest.h>

#include <string>

#include "protocol/ymp_enums.h"
#include "protocol/ymp_records.h"
#include "protocol/ymp_signal.h"
#include "protocol/ymp_text.h"

namespace {

const std::string kZhong = "\xE4\xB8\xAD"; // one character, two bytes in GBK

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

} // namespace

// Write skips unset fields: a default user adds nothing, and id 0 with an empty name leaves only
// the number; a negative id is written as signed decimal text, -12.
TEST(BaseUserInfoTest, WritesOnlyWhatIsSet) {
  YMPSignal s(e_sig_baseUserInfo);
  BaseUserInfo().Write(s);
  EXPECT_EQ(s.GetElementCount(), 0);

  BaseUserInfo(0, "", "8001").Write(s);
  EXPECT_EQ(s.GetElementCount(), 1);
  EXPECT_TRUE(s.HasElement(e_ele_userNumber));

  BaseUserInfo(-12, "agent", "8001").Write(s);
  std::string raw;
  ASSERT_TRUE(s.GetRaw(e_ele_userID, raw));
  EXPECT_EQ(raw, "-12");
  EXPECT_EQ(BaseUserInfo(s), BaseUserInfo(-12, "agent", "8001"));
}

// Read returns false when no field is present and leaves the user as it was; with only a name
// present, it updates the name and keeps the id and number.
TEST(BaseUserInfoTest, ReadReportsPresenceAndKeepsAbsentFields) {
  BaseUserInfo user(5, "old", "100");
  YMPSignal empty(1);
  EXPECT_FALSE(user.Read(empty));
  EXPECT_EQ(user, BaseUserInfo(5, "old", "100"));

  YMPSignal nameOnly(1);
  nameOnly.SetString(e_ele_userName, "new");
  EXPECT_TRUE(user.Read(nameOnly));
  EXPECT_EQ(user, BaseUserInfo(5, "new", "100"));
}

TEST(BaseUserInfoTest, DoubleByteCut) {
  // 40 two-byte characters: 30 are kept, 60 bytes on the wire.
  BaseUserInfo user;
  user.SetUserName(Repeat(kZhong, 40));
  EXPECT_EQ(user.GetUserName(), Repeat(kZhong, 30));
  YMPSignal s(1);
  user.Write(s);
  std::string raw;
  ASSERT_TRUE(s.GetRaw(e_ele_userName, raw));
  // Sixty bytes for 30 characters shows the name is stored in the two-byte wire form, not as the
  // three-byte UTF-8 the test text uses.
  EXPECT_EQ(raw.size(), 60u);

  // Mixed text counts characters, not bytes; reading cuts as well.
  YMPSignal wire(1);
  wire.SetString(e_ele_userNumber, Repeat("a" + kZhong, 20));
  BaseUserInfo read(wire);
  // Twenty pairs of a plus a double-byte character make 40 characters, cut to 30, that is 15
  // pairs.
  EXPECT_EQ(read.GetUserNumber(), Repeat("a" + kZhong, 15));
}

// CutChars counts UTF-8 characters, not bytes; a sequence cut short at the end still counts as one
// character and is kept, and a lead byte followed by ASCII counts as one character on its own.
TEST(YMPTextTest, CutChars) {
  struct Case {
    std::string text;
    size_t n;
    std::string expected;
  } cases[] = {
      {"abc", 2, "ab"},
      {"abc", 5, "abc"},
      {kZhong + "b", 1, kZhong},
      {"", 3, ""},
      {std::string("\xE4\xB8", 2), 1, std::string("\xE4\xB8", 2)}, // text ends inside it
      {std::string("\xE4" "ab", 3), 2, std::string("\xE4" "a", 2)},  // malformed lead alone
  };
  for (const auto& c : cases) EXPECT_EQ(YMPText::CutChars(c.text, c.n), c.expected) << c.text;
}

// ToWire replaces anything with no two-byte form, or malformed, with ? and stops at a NUL;
// FromWire replaces a character cut short, or an invalid byte, with the UTF-8 replacement
// character EF BF BD.
TEST(YMPTextTest, WireConversionReplacesWhatCannotCross) {
  EXPECT_EQ(YMPText::ToWire(kZhong), "\xD6\xD0");
  EXPECT_EQ(YMPText::FromWire("\xD6\xD0"), kZhong);
  EXPECT_EQ(YMPText::ToWire("a\xF0\x9F\x98\x80" "b"), "a?b");          // no GBK form
  EXPECT_EQ(YMPText::ToWire(std::string("a\xC3" "b", 3)), "a?b");      // malformed UTF-8
  EXPECT_EQ(YMPText::ToWire(std::string("a\0b", 3)), "a");
  EXPECT_EQ(YMPText::FromWire("a\xD6"), "a\xEF\xBF\xBD");              // ends inside a character
  EXPECT_EQ(YMPText::FromWire("\xFF" "b"), "\xEF\xBF\xBD" "b");
}

// Read reports false on a signal without group fields, and the group name is cut to 20 characters
// both when read and when set.
TEST(BaseGroupInfoTest, ReadAndCut) {
  YMPSignal s(e_sig_baseGroupInfo);
  BaseGroupInfo group;
  EXPECT_FALSE(group.Read(s));
  s.SetInt64(e_ele_groupID, 77);
  s.SetString(e_ele_groupName, Repeat(kZhong, 25));
  EXPECT_TRUE(group.Read(s));
  EXPECT_EQ(group.GetGroupID(), 77);
  EXPECT_EQ(group.GetGroupName(), Repeat(kZhong, 20));
  group.SetGroupName(std::string(21, 'g'));
  EXPECT_EQ(group.GetGroupName(), std::string(20, 'g'));
}

// Write always adds the state and the client type, even with an empty description, giving two
// elements here, and the client type goes out as decimal text.
TEST(UserSubStateTest, ReadClearsAndWriteAlwaysSetsStateAndClient) {
  UserSubState state(e_subState_busy, 5, "");
  YMPSignal s(e_sig_userSubState);
  state.Write(s);
  EXPECT_EQ(s.GetElementCount(), 2);
  std::string raw;
  s.GetRaw(e_ele_clientType, raw);
  EXPECT_EQ(raw, "5");

  // Read starts from a cleared state, so the stale description is dropped rather than kept.
  UserSubState read(3, 3, "stale");
  EXPECT_TRUE(read.Read(s));
  EXPECT_EQ(read, UserSubState(e_subState_busy, 5, ""));

  YMPSignal none(1);
  // A signal without sub-state fields makes Read return false and leaves the default state.
  EXPECT_FALSE(read.Read(none));
  EXPECT_EQ(read, UserSubState());

  UserSubState(e_subState_away, 1, "lunch").Write(s);
  EXPECT_TRUE(read.Read(s));
  EXPECT_EQ(read.GetDescription(), "lunch");
}

// Decode splits entries on '|' and each group:member_flag list on ','; a flag other than 0 reads
// true and a missing one false, unparsable numbers read as 0, entries without ':' and empty
// members are skipped, and a later entry for the same member wins.
TEST(RelatedUserMapTest, PackedTextTable) {
  struct Case {
    const char* text;
    std::map<int64_t, RelatedUser> expected;
  } cases[] = {
      {"", {}},
      {"10:1_1,2_0|20:3_5", {{1, {10, true}}, {2, {10, false}}, {3, {20, true}}}},
      {"10:1_1,,2_0,", {{1, {10, true}}, {2, {10, false}}}},    // empty members skipped
      {"nocolon|20:3_1", {{3, {20, true}}}},                     // entry without ":" skipped
      {"10:1_1|20:1_0", {{1, {20, false}}}},                     // later entry wins
      {"10:7", {{7, {10, false}}}},                              // no flag
      {"10:x_y|", {{0, {10, false}}}},                           // garbage numbers read as 0
      {"|||", {}},
  };
  for (const auto& c : cases) {
    RelatedUserMap map;
    map[99] = RelatedUser{1, true}; // replaced, never merged
    map.Decode(c.text);
    std::map<int64_t, RelatedUser> got(map.begin(), map.end());
    EXPECT_EQ(got, c.expected) << c.text;
  }
}

// Only digits, * and # count, and an empty string counts as a dial string.
TEST(IsDialStringTest, Table) {
  struct Case {
    const char* text;
    bool dial;
  } cases[] = {
      {"", true}, {"0123456789*#", true}, {"8001", true}, {"800a", false}, {"+86", false}, {" 1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsDialString(c.text), c.dial) << c.text;
}
