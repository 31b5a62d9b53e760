// What a USB handset's key does in the dial-out dialog, and the small edits
// it makes: the key table, stepping through the history, moving the caret and
// putting a key's character into the number. Plain data, no windows.
#pragma once

#include <optional>
#include <string>

namespace dialout {

// Handset key codes the dialog knows.
inline constexpr int kKeyDial = 48;
inline constexpr int kKeyHangUp = 49;
inline constexpr int kKeyBackspace = 51;
inline constexpr int kKeyPrevious = 53;
inline constexpr int kKeyNext = 54;
inline constexpr int kKeyCaretLeft = 55;
inline constexpr int kKeyCaretRight = 56;
inline constexpr int kKeyDigit0 = 128; // to 137 for "9"
inline constexpr int kKeyStar = 138;
inline constexpr int kKeyHash = 139;

inline constexpr wchar_t kBackspace = 8;

enum class HandsetAction { None, Ok, Cancel, Insert, Previous, Next, CaretLeft, CaretRight };

struct HandsetKey {
  HandsetAction action = HandsetAction::None;
  wchar_t character = 0; // Insert: the character put into the number
};

HandsetKey HandsetKeyAction(int code);

// The history entry before / after the selected one (-1: none); nothing when
// there is no such entry. Next with none selected is the first.
std::optional<int> PreviousEntry(int selected, int count);
std::optional<int> NextEntry(int selected, int count);

// The number's text with its selection [from, to).
struct EditState {
  std::wstring text;
  long from = 0;
  long to = 0;
  bool operator==(const EditState&) const = default;
};

// A key's character put into the number as typing would: a backspace removes
// the selection or the character before the caret, any other character
// replaces the selection; the caret (an empty selection) follows. Unchanged
// while the number cannot be edited.
EditState InsertKey(const EditState& edit, wchar_t character, bool enabled);

// The caret one position left / right of the selection's start, within the text.
long CaretLeftOf(const EditState& edit);
long CaretRightOf(const EditState& edit);

} // namespace dialout
