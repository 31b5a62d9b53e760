/*
 * Tests PArgList against one spec of three options, each with a letter and a long name. A bare -s
 * fails, so each option needs a value. A table checks the short, attached, long and "=" forms, and
 * failures that must leave a message. Separate tests show that parsing goes on past a bad option,
 * and that plain words and everything after "--" become parameters.
 */
#include "runtime/arg_list.h"

#include <gtest/gtest.h>

namespace {

constexpr const char* kSpec = "o-tracefile:l-tracelevel:s-server:";

// ok is whether Parse must succeed. The other fields are checked only then.
struct ArgCase {
  std::vector<std::string> args;
  bool ok;
  std::string trace, level;
  bool server;
};

// Lets gtest name a failing case by its arguments.
std::ostream& operator<<(std::ostream& os, const ArgCase& c) {
  for (const auto& a : c.args)
    os << a << ' ';
  return os;
}

class ArgParse : public ::testing::TestWithParam<ArgCase> {};

TEST_P(ArgParse, OptionsInEveryForm) {
  const ArgCase& c = GetParam();
  PArgList args(kSpec);
  ASSERT_EQ(args.Parse(c.args), c.ok) << args.GetError();
  if (!c.ok) {
    EXPECT_FALSE(args.GetError().empty());
    return;
  }
  EXPECT_EQ(args.GetOptionString('o'), c.trace);
  EXPECT_EQ(args.GetOptionString("tracelevel"), c.level);
  EXPECT_EQ(args.HasOption('s'), c.server);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArgParse,
    ::testing::Values(ArgCase{{}, true, "", "", false},
                      ArgCase{{"-o", "t.log", "-l", "5"}, true, "t.log", "5", false},
                      ArgCase{{"-ot.log", "-l4"}, true, "t.log", "4", false},
                      ArgCase{{"--tracefile", "a b.log", "--tracelevel=3", "-s", "x"}, true, "a b.log", "3", true},
                      ArgCase{{"-s"}, false, "", "", false},
                      ArgCase{{"-x"}, false, "", "", false},
                      ArgCase{{"--nosuch"}, false, "", "", false}));

TEST(ArgList, AnOptionInErrorIsSkippedAndTheRestIsParsed) {
  PArgList args(kSpec);
  // Only the first error is kept. The -q in "-qs" is unknown, but s still takes "dev", and the
  // trailing --tracelevel has no value, so l stays unset.
  EXPECT_FALSE(args.Parse({"-x", "--nosuch", "-o", "t.log", "-qs", "dev", "--tracelevel"}));
  EXPECT_EQ(args.GetError(), "unknown option -x");
  EXPECT_EQ(args.GetOptionString('o'), "t.log");
  EXPECT_EQ(args.GetOptionString('s'), "dev");
  EXPECT_FALSE(args.HasOption('l'));
}

TEST(ArgList, PlainArgumentsAreParameters) {
  PArgList args(kSpec);
  // -o takes "f" as its value. After "--", even "-l" is a parameter.
  ASSERT_TRUE(args.Parse({"one", "-o", "f", "two", "--", "-l"}));
  EXPECT_EQ(args.GetParameters(), (std::vector<std::string>{"one", "two", "-l"}));
}

} // namespace
