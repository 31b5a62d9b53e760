// The dial-out history: most recent first, no doubles, five at most.
#include <gtest/gtest.h>

#include "dialogs/dial_out_history.h"

using dialout::AddToHistory;
using List = std::vector<std::string>;

// Each case starts from a copy of `before`, adds `number` and compares the whole list, so both
// order and length count. In the last case "1" is already first, so {"1","2","1"} stays as it is
// and the later copy of "1" is not removed.
TEST(DialOutHistory, RecentFirstWithoutDoublesAndFiveAtMost) {
  const struct {
    const char* what;
    List before;
    std::string number;
    // The expected list in full. With seven stored numbers and "9", the result is "9" followed by
    // the four newest, {"9","7","6","5","4"}.
    List after;
  } kCases[] = {
      {"first number", {}, "100", {"100"}},
      {"new number goes first", {"2", "1"}, "3", {"3", "2", "1"}},
      {"listed number moves to the front", {"3", "2", "1"}, "2", {"2", "3", "1"}},
      {"already first stays alone", {"3", "2"}, "3", {"3", "2"}},
      {"a sixth pushes the oldest out", {"5", "4", "3", "2", "1"}, "6", {"6", "5", "4", "3", "2"}},
      {"a listed one among five keeps all five", {"5", "4", "3", "2", "1"}, "1", {"1", "5", "4", "3", "2"}},
      {"a longer stored list is trimmed", {"7", "6", "5", "4", "3", "2", "1"}, "9", {"9", "7", "6", "5", "4"}},
      {"only the first copy of a stored double moves", {"1", "2", "1"}, "1", {"1", "2", "1"}},
  };
  for (const auto& c : kCases) {
    // A fresh copy is taken for each case because AddToHistory changes the list in place and
    // kCases is const.
    List history = c.before;
    AddToHistory(history, c.number);
    EXPECT_EQ(history, c.after) << c.what;
  }
}
