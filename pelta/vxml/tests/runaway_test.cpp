// A document script that runs away without a loop (a recursion that
// branches, 2^61 calls) is stopped by the script budget with the branch
// limit's error, and the dialogue goes on as for any script error: the
// form's error handler runs and the next block follows. The budget's clock
// is a test clock, moved past the budget in one jump every half second of
// real time while the packet renders: the first jump that finds the
// runaway running stops it, and the dialogue's other evaluations, which
// take a millisecond or so however busy the machine, are left alone where
// a clock running on would stop whichever one a busy machine stalled.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "host_fixture.h"
#include "runtime/tick.h"

namespace {

using namespace vxmltest;

TEST(Runaway, RecursionWithoutALoopIsAScriptErrorAndTheDialogueGoesOn) {
  rt::TestClock clock;
  Host host;
  ASSERT_TRUE(host.Open());
  ASSERT_TRUE(host.Start("guards.vxml#runaway"));
  std::atomic<bool> done{false};
  std::thread ticker([&] {
    for (int ms = 1; !done; ++ms) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (ms % 500 == 0)
        clock.Advance(3000);
    }
  });
  host.driver.RunUntilIdle(50);
  done = true;
  ticker.join();
  EXPECT_EQ(host.Logs(), (std::vector<std::string>{
                             "caught=js error:'Max branches(100000) exceed, maybe an infinite loop occured'",
                             "went on="}));
  EXPECT_FALSE(host.interpreter->IsRunning());
  EXPECT_TRUE(EndedScopePath(host.interpreter->GetScopePath())) << host.interpreter->GetScopePath();
}

} // namespace
