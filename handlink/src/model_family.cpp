// Model families and the key table of the handsets the driver serves.
#include "model_family.h"

#include <initializer_list>

namespace handlink {
namespace {

// Half-open model code ranges.
struct Range {
  uint32_t first;
  uint32_t end;
};

bool InAny(uint32_t model, std::initializer_list<Range> ranges) {
  for (const Range& r : ranges)
    if (model >= r.first && model < r.end)
      return true;
  return false;
}

constexpr int kDisplayHookModels = 8204;
constexpr int kDisplayEarlyModels = 8203;
constexpr int kDisplayWideModels = 8231;
constexpr int kDisplayOtherModels = 260;

constexpr int kFirstDigitKey = 128;
constexpr int kLastDigitKey = 137;

struct KeyEntry {
  int handsetKey;
  int reported;
};

constexpr KeyEntry kKeyTable[] = {
    {19, 49},   // hang up / cancel
    {52, 52},   // handset lifted
    {112, 55},  // caret left
    {113, 56},  // caret right
    {139, 138}, // star
    {140, 139}, // hash
    {141, 54},  // next in history
    {142, 53},  // previous in history
    {143, 51},  // delete
    {145, 48},  // dial / answer
    {151, 58},
    {152, 57},
    {155, 50},
};

} // namespace

bool HasHookSwitch(uint32_t model) { return InAny(model, {{560, 768}, {816, 1424}, {4608, 4672}}); }

Keypad KeypadOf(uint32_t model) {
  if (InAny(model, {{1312, 1344}, {1392, 1424}}))
    return Keypad::A;
  if (InAny(model, {{1344, 1392}}))
    return Keypad::B;
  return Keypad::None;
}

bool InKeypadRange(uint32_t model) { return InAny(model, {{1280, 1424}}); }

int DisplayCode(uint32_t model) {
  if (InAny(model, {{560, 768}}))
    return kDisplayHookModels;
  if (InAny(model, {{256, 400}}))
    return kDisplayEarlyModels;
  if (InAny(model, {{2560, 2816}, {4384, 4416}}))
    return kDisplayWideModels;
  return kDisplayOtherModels;
}

int MapKey(int handsetKey) {
  if (handsetKey >= kFirstDigitKey && handsetKey <= kLastDigitKey)
    return handsetKey;
  for (const KeyEntry& e : kKeyTable)
    if (e.handsetKey == handsetKey)
      return e.reported;
  return 0;
}

} // namespace handlink
