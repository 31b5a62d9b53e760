// Menus run end to end: the digit picks the first choice whose key starts
// with it, a choice speaks its label before its event or transition,
// "dtmfexpr", a choice without a target, "goto nextitem" inside a menu,
// nomatch, noinput after "2s", and a menu looping to itself 10,000 times.
#include <gtest/gtest.h>

#include "host_fixture.h"

namespace {

using namespace vxmltest;

// The prompt plays in packets 0-4; the menu waits from packet 6.
constexpr size_t kFirstWaitPacket = 6;

TEST(Menu, Choices) {
  struct Case {
    const char* digit;
    std::vector<std::string> logs;
    std::vector<std::string> heard;
  };
  const Case cases[] = {
      {"1", {"one="}, {"main menu", "one"}}, // key 12, ahead of key 1
      {"#", {"caught=user.hash/hash pressed"}, {"main menu"}},
      {"*", {"caught=user.star/"}, {"main menu"}}, // the event wins over next
      {"4", {"four="}, {"main menu"}},
      {"5", {"semantic=next/expr/event/eventexpr missing"}, {"main menu"}},
      {"6", {"badfetch=unexepted <goto nextitem> in <menu>"}, {"main menu"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.digit);
    Host host;
    ASSERT_TRUE(host.Open());
    host.driver.DigitsAt(kFirstWaitPacket, c.digit);
    ASSERT_TRUE(host.Start("menus.vxml#main"));
    host.driver.RunUntilIdle(500);
    EXPECT_FALSE(host.interpreter->IsRunning());
    EXPECT_EQ(host.Logs(), c.logs);
    EXPECT_EQ(host.HeardTexts(), c.heard);
    EXPECT_TRUE(EndedScopePath(host.interpreter->GetScopePath())) << host.interpreter->GetScopePath();
  }
}

TEST(Menu, NomatchAndNoinputPromptAgain) {
  Host host;
  ASSERT_TRUE(host.Open());
  // 9 matches nothing; then two seconds pass without a digit.
  host.driver.DigitsAt(kFirstWaitPacket, "9");
  ASSERT_TRUE(host.Start("menus.vxml#main"));
  while (host.Heard().size() < 3 && host.driver.Packets() < 1000)
    host.driver.Run(1);
  host.driver.Run(kFirstWaitPacket);
  host.driver.DigitsAt(host.driver.Packets(), "4");
  host.driver.RunUntilIdle(500);
  const auto heard = host.Heard();
  ASSERT_EQ(vxmlhost::Texts(heard), (std::vector<std::string>{"main menu", "main menu", "main menu"}));
  // The "2s" time-out: two steps to the wait, 2000 ms, one step to handle.
  EXPECT_EQ(heard[2].startMs - heard[1].endMs, 2000u + 3 * Host::kPacketMs);
  EXPECT_EQ(host.Logs(), std::vector<std::string>{"four="});
}

TEST(Menu, LoopingToItselfStaysFlat) {
  constexpr int kLoops = 10000;
  constexpr size_t kMaxGrowthBytes = 256 * 1024;
  Host host;
  ASSERT_TRUE(host.Open());
  host.driver.SetKeepAudio(false);
  ASSERT_TRUE(host.Start("menus.vxml#loop"));
  for (int i = 0; i < 100; ++i) {
    host.interpreter->OnDTMF('1');
    host.driver.Run(1);
  }
  const size_t before = host.HeapInUse();
  for (int i = 0; i < kLoops; ++i) {
    host.interpreter->OnDTMF('1');
    host.driver.Run(1);
  }
  EXPECT_TRUE(host.interpreter->IsRunning());
  EXPECT_LT(host.HeapInUse(), before + kMaxGrowthBytes);
  EXPECT_EQ(host.interpreter->GetScopePath(), "session.application.document.dialog");
}

} // namespace
