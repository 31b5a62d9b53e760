// Dialog units to pixels.
#include "common/dialog_units.h"

namespace dlgunits {

namespace {

constexpr int kUnitsPerBaseX = 4;
constexpr int kUnitsPerBaseY = 8;

int MulDivRounded(int value, int mul, int div) {
  // Multiplied in 64 bits so large values do not overflow; half the divisor is added to the
  // magnitude, so 3 units give (18 + 2) / 4 = 5 and -3 give -5.
  const long long product = static_cast<long long>(value) * mul;
  const long long half = div / 2;
  return static_cast<int>(product >= 0 ? (product + half) / div : -((-product + half) / div));
}

} // namespace

int ToPixelsX(int units) { return MulDivRounded(units, kBaseUnitX, kUnitsPerBaseX); }
int ToPixelsY(int units) { return MulDivRounded(units, kBaseUnitY, kUnitsPerBaseY); }

wxRect ToPixels(const wxRect& units) {
  const int left = ToPixelsX(units.x);
  const int top = ToPixelsY(units.y);
  const int right = ToPixelsX(units.x + units.width);
  // With x = 3 and width 3, left is 5 and right is 9, so the width is 4, though 3 units alone
  // would round to 5.
  const int bottom = ToPixelsY(units.y + units.height);
  return wxRect(left, top, right - left, bottom - top);
}

wxSize ToPixels(const wxSize& units) { return wxSize(ToPixelsX(units.x), ToPixelsY(units.y)); }

} // namespace dlgunits
