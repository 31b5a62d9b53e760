// Dialog units to pixels: the templates' sizes and places as the dialogs had
// them in pixels.
#include <gtest/gtest.h>

#include "common/dialog_units.h"

namespace {

// A label for failure messages, a template rectangle in dialog units, and the pixel rectangle it
// must become.
struct UnitsCase {
  const char* what;
  wxRect units;
  wxRect pixels;
};

// Edges scale by 1.5 and round half away from zero, and widths follow from the rounded edges: 57
// becomes 86 and 107 becomes 161, so width 50 gives 75, and the last case's right edge 1 becomes
// 2, so from -2 the width is 4.
const UnitsCase kCases[] = {
    {"login OK button", {57, 143, 50, 14}, {86, 215, 75, 21}},
    {"account edit", {57, 73, 91, 13}, {86, 110, 136, 19}},
    {"status label", {31, 58, 150, 8}, {47, 87, 225, 12}},
    {"settings banner", {0, 0, 267, 25}, {0, 0, 401, 38}},
    {"odd origin rounds away from zero", {-1, -1, 2, 2}, {-2, -2, 4, 4}},
};

} // namespace

TEST(DialogUnits, TemplateRectanglesMapToTheirPixels) {
  for (const auto& c : kCases)
    EXPECT_EQ(dlgunits::ToPixels(c.units), c.pixels) << c.what;
}

TEST(DialogUnits, DialogSizesMapToTheirClientAreas) {
  EXPECT_EQ(dlgunits::ToPixels(wxSize(211, 160)), wxSize(317, 240)); // login
  EXPECT_EQ(dlgunits::ToPixels(wxSize(223, 169)), wxSize(335, 254)); // audio settings
}

// Since edges are converted rather than widths, one unit's last pixel must sit just before the
// next unit's first, with no gap or overlap.
TEST(DialogUnits, NeighbouringUnitsNeverGapOrOverlap) {
  for (int u = 0; u < 64; ++u) {
    const wxRect a = dlgunits::ToPixels(wxRect(u, u, 1, 1));
    const wxRect b = dlgunits::ToPixels(wxRect(u + 1, u + 1, 1, 1));
    EXPECT_EQ(a.GetRight() + 1, b.x) << u;
    EXPECT_EQ(a.GetBottom() + 1, b.y) << u;
  }
}
