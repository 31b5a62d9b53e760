// Handset keys in the dial-out dialog: the key table, stepping through the
// history, the caret, and characters put into the number; and the device
// lists' select-string search.
#include <gtest/gtest.h>

#include "dialogs/handset_keys.h"
#include "dialogs/prefix_search.h"

using namespace dialout;

// Codes 48–57 are control keys and 128–139 are characters. Gaps such as 50, 52 and 57, and codes
// outside both ranges such as 127, 140 and -1, give None. Code 51 is Insert with character 8, a
// backspace that InsertKey handles.
TEST(HandsetKeys, KeyTable) {
  const struct {
    int code;
    HandsetAction action;
    wchar_t character;
  } kCases[] = {
      {48, HandsetAction::Ok, 0},         {49, HandsetAction::Cancel, 0},     {50, HandsetAction::None, 0},
      {51, HandsetAction::Insert, 8},     {52, HandsetAction::None, 0},       {53, HandsetAction::Previous, 0},
      {54, HandsetAction::Next, 0},       {55, HandsetAction::CaretLeft, 0},  {56, HandsetAction::CaretRight, 0},
      {57, HandsetAction::None, 0},       {127, HandsetAction::None, 0},      {128, HandsetAction::Insert, L'0'},
      {133, HandsetAction::Insert, L'5'}, {137, HandsetAction::Insert, L'9'}, {138, HandsetAction::Insert, L'*'},
      {139, HandsetAction::Insert, L'#'}, {140, HandsetAction::None, 0},      {-1, HandsetAction::None, 0},
  };
  for (const auto& c : kCases) {
    const HandsetKey key = HandsetKeyAction(c.code);
    EXPECT_EQ(key.action, c.action) << c.code;
    EXPECT_EQ(key.character, c.character) << c.code;
  }
}

TEST(HandsetKeys, SteppingThroughTheHistory) {
  const struct {
    int selected, count;
    // nullopt means the step goes nowhere. With none selected (-1) and three entries, next gives 0
    // and previous gives nothing. An empty history gives nothing either way.
    std::optional<int> previous, next;
  } kCases[] = {
      {0, 3, std::nullopt, 1},            // the first entry has nothing before it
      {1, 3, 0, 2},                       //
      {2, 3, 1, std::nullopt},            // the last has nothing after it
      {-1, 3, std::nullopt, 0},           // none selected: next is the first
      {-1, 0, std::nullopt, std::nullopt} // an empty history
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(PreviousEntry(c.selected, c.count), c.previous) << c.selected << "/" << c.count;
    EXPECT_EQ(NextEntry(c.selected, c.count), c.next) << c.selected << "/" << c.count;
  }
}

TEST(HandsetKeys, CharactersGoIntoTheNumberOnlyWhileItCanBeEdited) {
  const struct {
    const char* what;
    // An EditState holds the text and the selection's start and end; a caret is a selection whose
    // two ends are equal. For example, {"1234",1,3} with '9' replaces "23", which gives "194" with
    // the caret at 2. Ends beyond the text, such as {"12",5,9}, act as a caret at 2, so the
    // character is appended.
    EditState before;
    wchar_t character;
    // While `enabled` is false, the state comes back unchanged, backspace included.
    bool enabled;
    EditState after;
  } kCases[] = {
      {"appended at the caret", {L"12", 2, 2}, L'3', true, {L"123", 3, 3}},
      {"inserted in the middle", {L"12", 1, 1}, L'5', true, {L"152", 2, 2}},
      {"replaces the selection", {L"1234", 1, 3}, L'9', true, {L"194", 2, 2}},
      {"backspace removes the character before the caret", {L"123", 2, 2}, 8, true, {L"13", 1, 1}},
      {"backspace removes the selection", {L"1234", 0, 4}, 8, true, {L"", 0, 0}},
      {"backspace at the start does nothing", {L"12", 0, 0}, 8, true, {L"12", 0, 0}},
      {"a selection beyond the text is clamped", {L"12", 5, 9}, L'3', true, {L"123", 3, 3}},
      {"ignored while disabled", {L"12", 2, 2}, L'3', false, {L"12", 2, 2}},
      {"backspace ignored while disabled", {L"12", 2, 2}, 8, false, {L"12", 2, 2}},
  };
  for (const auto& c : kCases) {
    const EditState got = InsertKey(c.before, c.character, c.enabled);
    EXPECT_EQ(got, c.after) << c.what;
  }
}

// Moves count from the smaller end of the selection and stay within 0 and the text's length.
// {"123",2,3} gives 1 to the left and 3 to the right, and {"123",3,0} starts at 0, so right gives
// 1.
TEST(HandsetKeys, CaretMovesOneFromTheSelectionStart) {
  EXPECT_EQ(CaretLeftOf({L"123", 2, 3}), 1);
  EXPECT_EQ(CaretRightOf({L"123", 2, 3}), 3);
  EXPECT_EQ(CaretLeftOf({L"123", 0, 0}), 0);
  EXPECT_EQ(CaretRightOf({L"123", 3, 3}), 3);
  EXPECT_EQ(CaretRightOf({L"123", 3, 0}), 1); // a selection made backwards starts at 0
}

// The prefix must match at the start of an item. "Mic" does not match inside "usb mic", and
// "Speakers and more" is longer than "Speakers", so both give -1. An empty prefix matches item 0
// only when there is one; an empty list gives -1.
TEST(PrefixSearch, FirstItemThatBeginsWithTheTextInAnyCase) {
  const std::vector<std::string> items{"USB Headset", "Speakers", "usb mic"};
  EXPECT_EQ(dialogs::FindPrefix(items, "usb"), 0);
  EXPECT_EQ(dialogs::FindPrefix(items, "SPEAK"), 1);
  EXPECT_EQ(dialogs::FindPrefix(items, "usb m"), 2);
  EXPECT_EQ(dialogs::FindPrefix(items, ""), 0);
  EXPECT_EQ(dialogs::FindPrefix(items, "Speakers and more"), -1);
  EXPECT_EQ(dialogs::FindPrefix(items, "Mic"), -1);
  EXPECT_EQ(dialogs::FindPrefix({}, ""), -1);
}
