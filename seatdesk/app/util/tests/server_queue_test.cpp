// The login-server queue: the shuffled order, the cursor and its edges.
#include "util/server_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

using List = std::vector<std::string>;

// Calls Next until it returns "". This relies on auto-advance being on, as it is for a new queue.
List Drain(qel::util::IServerQueue& queue) {
  List out;
  for (std::string s = queue.Next(); !s.empty(); s = queue.Next())
    out.push_back(s);
  return out;
}

// Seeds std::rand right before construction, so the same seed always gives the same shuffled
// start.
List Order(const List& servers, unsigned seed, const std::string& first = "", const std::string& second = "") {
  std::srand(seed);
  auto queue = qel::util::IServerQueue::New(servers, first, second);
  return Drain(*queue);
}

} // namespace

// With three entries the start is rand() mod 2. Start 0 gives a, then b, then c. Start 1 gives b,
// then a below it, then c above it. c can never come first.
TEST(ServerQueue, ThreeEntriesStartWithTheFirstOrSecondNeverTheLast) {
  const List servers{"a", "b", "c"};
  std::set<List> seen;
  for (unsigned seed = 0; seed < 500; ++seed)
    seen.insert(Order(servers, seed));
  EXPECT_EQ(seen, (std::set<List>{{"a", "b", "c"}, {"b", "a", "c"}}));
}

// With two entries the start is rand() mod 1, which is always 0.
TEST(ServerQueue, TwoEntriesAlwaysStartWithTheFirst) {
  for (unsigned seed = 0; seed < 100; ++seed)
    ASSERT_EQ(Order({"a", "b"}, seed), (List{"a", "b"}));
}

// Eight entries give starts 0 to 6. Each order must be a permutation that follows the down-one,
// up-one walk from its start.
TEST(ServerQueue, EightServersStartAnywhereButTheLastAndTheNeighboursFollow) {
  const List servers{"h1:1800", "h2:1800", "h3:1800", "h4:1800", "h1:1810", "h2:1810", "h3:1810", "h4:1810"};
  std::set<std::string> starts;
  for (unsigned seed = 0; seed < 500; ++seed) {
    const List order = Order(servers, seed);
    ASSERT_EQ(order.size(), servers.size());
    ASSERT_EQ(std::set<std::string>(order.begin(), order.end()).size(), servers.size());
    // Recovers the start index from where the first drained entry sits in the input list.
    const size_t s = size_t(std::find(servers.begin(), servers.end(), order[0]) - servers.begin());
    starts.insert(order[0]);
    // Down one, up one, down two, up two..., skipping a side that ran out.
    List expected{servers[s]};
    for (size_t step = 1; step < servers.size(); ++step) {
      if (step <= s)
        expected.push_back(servers[s - step]);
      if (s + step < servers.size())
        expected.push_back(servers[s + step]);
    }
    ASSERT_EQ(order, expected) << "seed " << seed;
  }
  // This assumes 500 seeds reach all seven possible starts. Index 7, h4:1810, is never chosen.
  EXPECT_EQ(starts.size(), 7u);
  EXPECT_EQ(starts.count("h4:1810"), 0u);
}

// A non-empty first preferred server drops everything else. A single-entry list assigns over the
// queue and so removes the second preferred server. With two entries, rand() mod 1 is 0, so seed 1
// still gives a fixed order.
TEST(ServerQueue, PreferredServers) {
  const struct {
    const char* name;
    List servers;
    std::string first, second;
    List expected;
  } cases[] = {
      {"nothing at all", {}, "", "", {}},
      {"first preferred alone", {"a", "b", "c"}, "p", "q", {"p"}},
      {"second preferred before two entries", {"a", "b"}, "", "q", {"q", "a", "b"}},
      {"one entry replaces the second preferred", {"a"}, "", "q", {"a"}},
      {"one entry", {"a"}, "", "", {"a"}},
      {"second preferred alone", {}, "", "q", {"q"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Order(c.servers, 1, c.first, c.second), c.expected);
  }
}

// After two Next calls the cursor equals the size. From then on Next gives "" and Advance fails
// until Reset puts the cursor back at 0.
TEST(ServerQueue, NextStopsAtTheEndUntilReset) {
  auto queue = qel::util::IServerQueue::New({"a", "b"}, "", "");
  EXPECT_EQ(queue->GetSize(), 2);
  EXPECT_EQ(queue->Next(), "a");
  EXPECT_EQ(queue->Next(), "b");
  EXPECT_EQ(queue->Next(), "");
  EXPECT_EQ(queue->Next(), "");
  EXPECT_FALSE(queue->Advance());
  queue->Reset();
  EXPECT_EQ(queue->Next(), "a");
}

TEST(ServerQueue, WithoutAutoAdvanceNextRepeatsUntilAdvance) {
  auto queue = qel::util::IServerQueue::New({"a", "b"}, "", "");
  EXPECT_EQ(queue->GetAutoAdvance(), 1);
  // Only a uint8_t is stored, so 0x100 keeps the byte 0 and turns auto-advance off.
  queue->SetAutoAdvance(0x100); // only the low byte counts
  EXPECT_EQ(queue->GetAutoAdvance(), 0);
  EXPECT_EQ(queue->Next(), "a");
  EXPECT_EQ(queue->Next(), "a");
  EXPECT_TRUE(queue->Advance());
  EXPECT_EQ(queue->Next(), "b");
  // Advance from the last entry still succeeds, moving the cursor one past the end. Only a further
  // Advance fails.
  EXPECT_TRUE(queue->Advance());
  EXPECT_EQ(queue->Next(), "");
  // Back from past the end returns to the last entry.
  EXPECT_TRUE(queue->Back());
  EXPECT_EQ(queue->Next(), "b");
}

// Back fails only at cursor 0. After one auto-advancing Next the cursor is 1, so a single Back
// succeeds.
TEST(ServerQueue, BackAtTheFirstEntryStaysThere) {
  auto queue = qel::util::IServerQueue::New({"a", "b"}, "", "");
  EXPECT_FALSE(queue->Back());
  EXPECT_EQ(queue->Next(), "a");
  EXPECT_TRUE(queue->Back());
  EXPECT_FALSE(queue->Back());
  EXPECT_EQ(queue->Next(), "a");
}
