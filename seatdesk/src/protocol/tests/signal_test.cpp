// The signalling message: value kinds, wire text, decoding, dump, records.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "protocol/ymp_enums.h"
#include "protocol/ymp_records.h"
#include "protocol/ymp_signal.h"
#include "protocol/ymp_text.h"

namespace {

// Encodes through the growing-vector overload and returns the bytes as a string, so expectations
// can hold NULs. A failed Encode is recorded as a test failure, but whatever the vector holds is
// still returned.
std::string Wire(const YMPSignal& s) {
  std::vector<uint8_t> out;
  EXPECT_TRUE(s.Encode(out));
  return std::string(out.begin(), out.end());
}

// Builds a signal from wire text. The input is streamed into the failure message, so a failing
// case shows what it tried to decode.
YMPSignal Decoded(std::string_view text) {
  YMPSignal s;
  EXPECT_TRUE(s.Decode(text.data(), text.size())) << text;
  return s;
}

// Returns an element's stored wire text rather than a typed value. Tests compare this text against
// the expected hex, decimal or escaped form.
std::string Element(const YMPSignal& s, int tag) {
  std::string raw;
  EXPECT_TRUE(s.GetRaw(tag, raw)) << tag;
  return raw;
}

// "中文" and friends in UTF-8; the wire carries them as two GBK bytes each.
const std::string kZhong = "\xE4\xB8\xAD";
const std::string kWen = "\xE6\x96\x87";

} // namespace

TEST(YMPSignalTest, ValueKindsThroughEncodeAndDecode) {
  // Each case pairs a setter with the exact element text it must leave behind. Its check then runs
  // on the built signal and again on the decoded copy.
  struct Case {
    const char* what;
    std::function<void(YMPSignal&)> set;
    std::string wire;  // the element's text on the wire
    std::function<void(const YMPSignal&)> check;
  };
  // All cases share one tag. Each loop pass starts a fresh signal, so one case cannot see
  // another's element.
  const int t = 0x30;
  // Int, char and unsigned values are written in hex with a minus sign for negatives: 255 gives
  // "FF" and INT32_MIN gives "-80000000". The 64-bit kinds are written in decimal, and doubles
  // with six decimals. A uint64 of all ones reads back through GetInt64 as -1.
  std::vector<Case> cases = {
      {"int -1", [&](YMPSignal& s) { s.SetInt(t, -1); }, "-1",
       [&](const YMPSignal& s) { int v = 0; EXPECT_TRUE(s.GetInt(t, v)); EXPECT_EQ(v, -1); }},
      {"int 255", [&](YMPSignal& s) { s.SetInt(t, 255); }, "FF",
       [&](const YMPSignal& s) { int v = 0; s.GetInt(t, v); EXPECT_EQ(v, 255); }},
      {"int min", [&](YMPSignal& s) { s.SetInt(t, INT32_MIN); }, "-80000000",
       [&](const YMPSignal& s) { int v = 0; s.GetInt(t, v); EXPECT_EQ(v, INT32_MIN); }},
      {"char -2", [&](YMPSignal& s) { s.SetChar(t, -2); }, "-2",
       [&](const YMPSignal& s) { int8_t v = 0; EXPECT_TRUE(s.GetChar(t, v)); EXPECT_EQ(v, -2); }},
      {"unsigned max", [&](YMPSignal& s) { s.SetUnsigned(t, 0xFFFFFFFF); }, "FFFFFFFF",
       [&](const YMPSignal& s) { unsigned v = 0; s.GetUnsigned(t, v); EXPECT_EQ(v, 0xFFFFFFFFu); }},
      {"unsigned 0", [&](YMPSignal& s) { s.SetUnsigned(t, 0); }, "0",
       [&](const YMPSignal& s) { unsigned v = 9; s.GetUnsigned(t, v); EXPECT_EQ(v, 0u); }},
      {"int64 -5", [&](YMPSignal& s) { s.SetInt64(t, -5); }, "-5",
       [&](const YMPSignal& s) { int64_t v = 0; s.GetInt64(t, v); EXPECT_EQ(v, -5); }},
      {"int64 big", [&](YMPSignal& s) { s.SetInt64(t, 9000000000123LL); }, "9000000000123",
       [&](const YMPSignal& s) { int64_t v = 0; s.GetInt64(t, v); EXPECT_EQ(v, 9000000000123LL); }},
      {"uint64 max", [&](YMPSignal& s) { s.SetUInt64(t, UINT64_MAX); }, "18446744073709551615",
       [&](const YMPSignal& s) { int64_t v = 0; s.GetInt64(t, v); EXPECT_EQ(v, -1); }},
      {"double", [&](YMPSignal& s) { s.SetDouble(t, 12.5); }, "12.500000",
       [&](const YMPSignal& s) { double v = 0; s.GetDouble(t, v); EXPECT_DOUBLE_EQ(v, 12.5); }},
      {"double negative", [&](YMPSignal& s) { s.SetDouble(t, -0.25); }, "-0.250000",
       [&](const YMPSignal& s) { double v = 0; s.GetDouble(t, v); EXPECT_DOUBLE_EQ(v, -0.25); }},
      {"text", [&](YMPSignal& s) { s.SetString(t, "192.168.0.1:1440"); }, "192.168.0.1:1440",
       [&](const YMPSignal& s) { std::string v; s.GetString(t, v); EXPECT_EQ(v, "192.168.0.1:1440"); }},
      {"chinese text", [&](YMPSignal& s) { s.SetString(t, kZhong + kWen); }, "\xD6\xD0\xCE\xC4",
       [&](const YMPSignal& s) { std::string v; s.GetString(t, v); EXPECT_EQ(v, kZhong + kWen); }},
      {"flag", [&](YMPSignal& s) { s.SetFlag(t, true); }, "",
       [&](const YMPSignal& s) { EXPECT_TRUE(s.HasElement(t)); }},
      {"binary", [&](YMPSignal& s) { s.SetBinary(t, std::vector<uint8_t>{'a', 0, '_', 'b', 0xFF}); },
       std::string("a_0__b\xFF"),
       [&](const YMPSignal& s) {
         // Binary is escaped on the wire: NUL becomes "_0" and the underscore becomes "__", while
         // 0xFF passes unchanged. So {'a', 0, '_', 'b', 0xFF} is stored as "a_0__b\xFF".
         std::vector<uint8_t> v;
         EXPECT_TRUE(s.GetBinary(t, v));
         EXPECT_EQ(v, (std::vector<uint8_t>{'a', 0, '_', 'b', 0xFF}));
       }},
      {"nested signal",
       [&](YMPSignal& s) {
         // The inner signal is stored as its own encoded text with its closing NUL escaped. Here
         // that is type 80B, the bar, tag 3 set to 7, then "_0".
         YMPSignal inner(e_sig_baseUserInfo);
         inner.SetInt64(e_ele_userID, 7);
         s.SetSignal(t, inner);
       },
       std::string("80B|3=7_0"),
       [&](const YMPSignal& s) {
         YMPSignal inner;
         ASSERT_TRUE(s.GetSignal(t, inner));
         EXPECT_EQ(inner.GetType(), e_sig_baseUserInfo);
         int64_t id = 0;
         EXPECT_TRUE(inner.GetInt64(e_ele_userID, id));
         EXPECT_EQ(id, 7);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    YMPSignal s(0x808);
    c.set(s);
    // The element's text is checked before the round trip, so a wrong encoding cannot hide behind
    // a matching decoder.
    EXPECT_EQ(Element(s, t), c.wire);
    c.check(s);
    // Encoding the whole signal and decoding it back must give an equal signal. This shows each
    // value's text survives the framing, and the check then runs again on the copy.
    YMPSignal back = Decoded(Wire(s));
    EXPECT_EQ(back, s);
    c.check(back);
  }
}

// Each getter returns false for a missing tag and leaves its output exactly as the caller set it.
// Callers can therefore preload a default before reading.
TEST(YMPSignalTest, GettersLeaveOutputWhenAbsent) {
  YMPSignal s(1);
  int i = 42;
  unsigned u = 43;
  int64_t l = 44;
  double d = 4.5;
  std::string text = "keep";
  std::vector<uint8_t> bytes = {1};
  YMPSignal nested(9);
  EXPECT_FALSE(s.GetInt(5, i));
  EXPECT_FALSE(s.GetUnsigned(5, u));
  EXPECT_FALSE(s.GetInt64(5, l));
  EXPECT_FALSE(s.GetDouble(5, d));
  EXPECT_FALSE(s.GetString(5, text));
  EXPECT_FALSE(s.GetBinary(5, bytes));
  EXPECT_FALSE(s.GetSignal(5, nested));
  EXPECT_EQ(i, 42);
  EXPECT_EQ(u, 43u);
  EXPECT_EQ(l, 44);
  EXPECT_EQ(d, 4.5);
  EXPECT_EQ(text, "keep");
  EXPECT_EQ(bytes, std::vector<uint8_t>{1});
  EXPECT_EQ(nested.GetType(), 9);
}

TEST(YMPSignalTest, ExactBytesOfSmallSignals) {
  // Even a signal with no elements ends with one NUL after the bar: "822|" plus the NUL is 5
  // bytes. GetLength reports the same count that Encode writes.
  EXPECT_EQ(Wire(YMPSignal(0x822)), std::string("822|\0", 5));
  EXPECT_EQ(YMPSignal(0x822).GetLength(), 5u);

  // Set out of order; the wire is in ascending tag order, tags in hex.
  YMPSignal login(0x800);
  login.SetFlag(e_ele_forceFlag, true);
  login.SetUnsigned(e_ele_version, 4);
  // Tag 1 with value 4 comes before tag 26, and a flag is a tag with an empty value. That gives 8
  // + 4 = 12 bytes.
  EXPECT_EQ(Wire(login), std::string("800|1=4\0" "26=\0", 12));
  EXPECT_EQ(login.GetLength(), 12u);

  // Type 0 is written as "0" and tag 0x50B as three hex digits, with no padding.
  YMPSignal big(0);
  big.SetString(0x50B, "x");
  EXPECT_EQ(Wire(big), std::string("0|50B=x\0", 8));
}

TEST(YMPSignalTest, EncodeIntoCallerBuffer) {
  YMPSignal s(0x808);
  s.SetString(e_ele_name, "0123456789AB"); // "808|" + "20=" + 12 + NUL = 20 bytes
  ASSERT_EQ(s.GetLength(), 20u);

  uint8_t small[10];
  size_t length = sizeof(small);
  // A buffer that is too small makes Encode fail. It writes the size needed, 20, back into length
  // so the caller can retry.
  EXPECT_FALSE(s.Encode(small, length));
  EXPECT_EQ(length, 20u);

  uint8_t exact[20];
  length = sizeof(exact);
  // A buffer of exactly the needed size is enough, since nothing is written past the final NUL.
  EXPECT_TRUE(s.Encode(exact, length));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(exact), 20), std::string("808|20=0123456789AB\0", 20));
}

TEST(YMPSignalTest, RefusesTooLongSignals) {
  // L = 4 ("800|") + 3 ("20=") + value + 1: a value of 65511 gives 65519.
  YMPSignal s(0x800);
  s.SetString(e_ele_name, std::string(65511, 'x'));
  std::vector<uint8_t> out;
  // 65519 is the largest length the tests show being accepted.
  EXPECT_EQ(s.GetLength(), 65519u);
  EXPECT_TRUE(s.Encode(out));
  EXPECT_EQ(out.size(), 65519u);

  s.SetString(e_ele_name, std::string(65512, 'x'));
  // One more byte makes both overloads fail. Unlike the short-buffer case, length comes back as 0
  // rather than the needed size, even with 100000 bytes of room.
  EXPECT_FALSE(s.Encode(out));
  size_t length = 100000;
  std::vector<uint8_t> room(length);
  EXPECT_FALSE(s.Encode(room.data(), length));
  EXPECT_EQ(length, 0u);

  // Nesting it does nothing.
  YMPSignal outer(1);
  outer.SetSignal(0x800, s);
  // The outer signal does not keep an empty or partial element at that tag.
  EXPECT_FALSE(outer.HasElement(0x800));
}

TEST(YMPSignalTest, DecodeEdgeCases) {
  YMPSignal s;
  // The bar must stand among the first 9 characters.
  EXPECT_FALSE(s.Decode("123456789|", 10));
  // Eight hex digits before the bar is the most accepted, and 0x12345678 fills the whole int.
  EXPECT_TRUE(s.Decode("12345678|", 9));
  EXPECT_EQ(s.GetType(), 0x12345678);
  EXPECT_FALSE(s.Decode("no bar here", 11));
  // Empty input is refused.
  EXPECT_FALSE(s.Decode("", 0));

  // A type followed by the bar and a lone NUL decodes to that type with no elements.
  s = Decoded(std::string("1F|\0", 4));
  EXPECT_EQ(s.GetType(), 0x1F);
  EXPECT_EQ(s.GetElementCount(), 0);

  // A piece without "=" is skipped; its neighbours survive.
  s = Decoded(std::string("808|1=a\0" "5\0" "2=b\0", 14));
  EXPECT_EQ(s.GetElementCount(), 2);
  EXPECT_EQ(Element(s, 1), "a");
  EXPECT_EQ(Element(s, 2), "b");

  // Text after the last NUL is ignored; a repeated tag keeps the last value.
  s = Decoded(std::string("808|1=a\0" "1=b\0" "2=tail", 16));
  EXPECT_EQ(s.GetElementCount(), 1);
  EXPECT_EQ(Element(s, 1), "b");

  // The value runs from the first "=" to the NUL.
  s = Decoded(std::string("1|A=x=y\0", 8));
  EXPECT_EQ(Element(s, 10), "x=y");

  // Lower-case hex is hex too.
  s = Decoded(std::string("c0a|1f=z\0", 9));
  EXPECT_EQ(s.GetType(), 0xC0A);
  EXPECT_EQ(Element(s, 0x1F), "z");
}

TEST(YMPSignalTest, TypeOrTagWithoutHexDigitsReadsAsZero) {
  struct Case {
    std::string text;
    int type;
    std::vector<std::pair<int, std::string>> elements;
  };
  const Case cases[] = {
      {std::string("|1=a\0", 5), 0, {{1, "a"}}},                    // no type digits
      {std::string("zz|1=a\0", 7), 0, {{1, "a"}}},                  // type not hex
      {std::string("1G|\0", 4), 1, {}},                             // digits up to the first other character
      {std::string("808|=a\0", 7), 0x808, {{0, "a"}}},              // empty tag
      {std::string("808|1=a\0q=b\0", 12), 0x808, {{0, "b"}, {1, "a"}}}, // tag not hex
      {std::string("808|=x\0" "0=y\0", 11), 0x808, {{0, "y"}}},    // both are tag 0, the last wins
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The signal starts with type 0x55 and an element at tag 7. This lets each case show that
    // Decode replaces the type and all elements rather than merging with them.
    YMPSignal s(0x55);
    s.SetString(7, "old");
    ASSERT_TRUE(s.Decode(c.text.data(), c.text.size()));
    // The type and each tag are read as hex up to the first non-hex character, and read as 0 when
    // that leaves no digits. So "1G" gives 1, while "zz" and "" both give 0.
    EXPECT_EQ(s.GetType(), c.type);
    ASSERT_EQ(s.GetElementCount(), int(c.elements.size()));
    for (const auto& [tag, value] : c.elements)
      EXPECT_EQ(Element(s, tag), value);
  }
}

TEST(YMPSignalTest, DecodeReadsOnlyTheGivenBytes) {
  // The buffer goes on past the given length with a NUL that would complete
  // the element; the decoder must not see it.
  const char buffer[] = "808|1=abc\0";
  YMPSignal s = Decoded(std::string_view(buffer, 9));
  // Without its NUL, the trailing "1=abc" piece is incomplete and dropped, like any text after the
  // last NUL.
  EXPECT_FALSE(s.HasElement(1));
}

TEST(YMPSignalTest, SetRawStopsAtNul) {
  YMPSignal s(1);
  // SetRaw keeps only the text before the first NUL, so "ab\0cd" stores "ab". The round trip then
  // shows that no NUL reaches the wire inside an element.
  s.SetRaw(2, std::string_view("ab\0cd", 5));
  EXPECT_EQ(Element(s, 2), "ab");
  EXPECT_EQ(Decoded(Wire(s)), s);
}

TEST(YMPSignalTest, FlagsAndRemoval) {
  YMPSignal s(1);
  // Setting a flag twice keeps one element with an empty value, and clearing an absent flag adds
  // nothing.
  s.SetFlag(38, true);
  s.SetFlag(38, true);
  EXPECT_EQ(s.GetElementCount(), 1);
  EXPECT_EQ(Element(s, 38), "");
  s.SetFlag(39, false);
  EXPECT_EQ(s.GetElementCount(), 1);
  // RemoveElement returns true only when the tag was present, so the second call returns false.
  EXPECT_TRUE(s.RemoveElement(38));
  EXPECT_FALSE(s.RemoveElement(38));
  EXPECT_FALSE(s.HasElement(38));
}

TEST(YMPSignalTest, CopiesAreIndependent) {
  YMPSignal a(0x808);
  a.SetInt(1, 1);
  // A copy is a separate signal: changing b's element or type leaves a untouched.
  YMPSignal b = a;
  b.SetInt(1, 2);
  b.SetType(0x809);
  int v = 0;
  a.GetInt(1, v);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(a.GetType(), 0x808);
}

TEST(YMPSignalTest, DumpLayout) {
  // Dump prints "Sig:", a tab and the type's name, then one line per element, not in the order
  // they were set. Each line holds the tag's name, or "Unknown Tag(0x..)" for a tag without one,
  // padded with spaces to 28 characters, then "=", a tab and the value.
  YMPSignal s(e_sig_login);
  s.SetUnsigned(e_ele_version, 4);
  s.SetString(e_ele_reflectorListener, "1.2.3.4:1890");
  s.SetString(20, "bridge");
  // The string value is shown in UTF-8 as it was set, not as its wire bytes.
  s.SetString(e_ele_userName, kZhong);
  std::string expected = "Sig:\te_sig_login\n";
  expected += "e_ele_version" + std::string(15, ' ') + "=\t4\n"; // "=" in column 29
  expected += "e_ele_userName" + std::string(14, ' ') + "=\t" + kZhong + "\n";
  expected += "Unknown Tag(0x14)" + std::string(11, ' ') + "=\tbridge\n";
  expected += "e_ele_reflectorListener" + std::string(5, ' ') + "=\t1.2.3.4:1890\n";
  EXPECT_EQ(s.Dump(), expected);
  std::ostringstream out;
  // Streaming the signal gives the same text as Dump.
  out << s;
  EXPECT_EQ(out.str(), expected);

  YMPSignal longName(e_sig_notify);
  // A flag prints an empty value. The 25-character name gets three spaces of padding to reach 28.
  longName.SetFlag(e_ele_noUDPForwarderFlag1, true);
  EXPECT_EQ(longName.Dump(), "Sig:\te_sig_notify\ne_ele_noUDPForwarderFlag1   =\t\n");
}
