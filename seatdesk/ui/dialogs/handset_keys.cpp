// Handset keys in the dial-out dialog.
#include "dialogs/handset_keys.h"

#include <algorithm>

namespace dialout {

namespace {
constexpr int kDigitCount = 10;

// A selection clamped to the text, start first.
void Normalise(const std::wstring& text, long& from, long& to) {
  // Both ends are clamped to [0, size] and then ordered: from 7, to 2 in "123" become 3 and 2,
  // then swap to 2 and 3.
  const long size = long(text.size());
  from = std::clamp(from, 0L, size);
  to = std::clamp(to, 0L, size);
  if (from > to)
    std::swap(from, to);
}
} // namespace

HandsetKey HandsetKeyAction(int code) {
  switch (code) {
  case kKeyDial:
    return {HandsetAction::Ok};
  case kKeyHangUp:
    return {HandsetAction::Cancel};
  case kKeyBackspace:
    return {HandsetAction::Insert, kBackspace};
  case kKeyPrevious:
    return {HandsetAction::Previous};
  case kKeyNext:
    return {HandsetAction::Next};
  case kKeyCaretLeft:
    return {HandsetAction::CaretLeft};
  case kKeyCaretRight:
    return {HandsetAction::CaretRight};
  case kKeyStar:
    return {HandsetAction::Insert, L'*'};
  case kKeyHash:
    return {HandsetAction::Insert, L'#'};
  default:
    break;
  }
  // Digit codes map in order: 131 is kKeyDigit0 + 3, giving '3'.
  if (code >= kKeyDigit0 && code < kKeyDigit0 + kDigitCount)
    return {HandsetAction::Insert, wchar_t(L'0' + (code - kKeyDigit0))};
  // An unknown code gives the default key, action None.
  return {};
}

std::optional<int> PreviousEntry(int selected, int count) {
  // There is nothing before the first entry, and a selection outside the list also gives nothing.
  if (selected <= 0 || selected >= count)
    return std::nullopt;
  return selected - 1;
}

std::optional<int> NextEntry(int selected, int count) {
  // With none selected (any negative value), next is entry 0; an empty list gives nothing.
  const int next = selected < 0 ? 0 : selected + 1;
  if (next >= count)
    return std::nullopt;
  return next;
}

EditState InsertKey(const EditState& edit, wchar_t character, bool enabled) {
  if (!enabled)
    return edit;
  EditState out = edit;
  Normalise(out.text, out.from, out.to);
  if (character == kBackspace) {
    // A backspace with an empty selection widens it one to the left; at position 0 nothing is
    // removed. "123" with the caret at 2 becomes "13" with the caret at 1.
    if (out.from == out.to && out.from > 0)
      --out.from;
    out.text.erase(size_t(out.from), size_t(out.to - out.from));
  } else {
    // "123" with the selection 1 to 3 and '9' becomes "19" with the caret at 2.
    out.text.replace(size_t(out.from), size_t(out.to - out.from), 1, character);
    ++out.from;
  }
  out.to = out.from;
  return out;
}

long CaretLeftOf(const EditState& edit) {
  long from = edit.from, to = edit.to;
  Normalise(edit.text, from, to);
  // Measured from the normalised start, so a reversed selection moves from its left end; the caret
  // stops at 0.
  return std::max(0L, from - 1);
}

long CaretRightOf(const EditState& edit) {
  long from = edit.from, to = edit.to;
  Normalise(edit.text, from, to);
  // The caret stops at the end of the text.
  return std::min(long(edit.text.size()), from + 1);
}

} // namespace dialout
