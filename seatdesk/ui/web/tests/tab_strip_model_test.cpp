// The tab strip's row without a window: scroll buttons coming and going,
// scrolling limits, selection after removal, renaming and what a click hits.
#include <gtest/gtest.h>

#include "web/tab_strip_model.h"

namespace {

constexpr int kClient = 300;
constexpr int kTab = 80;

TabStripModel StripOf(int tabs, int client = kClient) {
  TabStripModel model;
  model.SetClientWidth(client);
  for (int i = 0; i < tabs; ++i)
    model.AddTab(kTab);
  return model;
}

} // namespace

TEST(TabStripModel, ScrollersShowWhenTheRowOverflowsAndHideWhenItFitsAgain) {
  TabStripModel model = StripOf(3);
  EXPECT_FALSE(model.ScrollersShown());
  EXPECT_EQ(model.PanelRect(), (TabRect{0, 0, kClient, 23}));

  model.AddTab(kTab); // 320 > 300
  ASSERT_TRUE(model.ScrollersShown());
  EXPECT_EQ(model.PanelRect(), (TabRect{22, 0, kClient - 44, 23}));
  EXPECT_EQ(model.ScrollRightRect(), (TabRect{kClient - 22, 0, 22, 23}));
  model.Select(3);
  EXPECT_LT(model.Offset(), 0);

  // 240 fits the narrowed panel (256): back to x = 0, full width.
  model.RemoveTab(3);
  EXPECT_FALSE(model.ScrollersShown());
  EXPECT_EQ(model.Offset(), 0);
  EXPECT_EQ(model.TabAt(0).x, 0);
}

TEST(TabStripModel, ScrollingStopsAtEitherEnd) {
  TabStripModel model = StripOf(6); // row 480, panel 256
  ASSERT_TRUE(model.ScrollersShown());
  const int panel = model.PanelRect().width;
  // Table of (delta, offset after): left stops at 0, right at panel - row.
  const struct {
    int delta;
    int offset;
  } steps[] = {{+50, 0}, {-50, -50}, {-50, -100}, {-50, -150}, {-50, -200}, {-50, panel - 480}, {-50, panel - 480},
               {+50, panel - 480 + 50}, {+500, 0}};
  for (const auto& step : steps) {
    model.ScrollBy(step.delta);
    EXPECT_EQ(model.Offset(), step.offset) << "after " << step.delta;
  }
}

TEST(TabStripModel, SelectingATabCutOffAtTheRightScrollsItsRightEdgeIntoView) {
  TabStripModel model = StripOf(5);
  model.Select(4);
  const TabRect panel = model.PanelRect();
  EXPECT_EQ(model.TabAt(4).Right(), panel.Right());
  // A tab cut off at the left is left as it is: the row grows to the right.
  model.Select(0);
  EXPECT_LT(model.TabAt(0).x, panel.x);
}

TEST(TabStripModel, RemovalSelectsTheTabMovingInElseTheOneBefore) {
  TabStripModel model = StripOf(4, 1000);
  model.Select(1);
  EXPECT_EQ(model.RemoveTab(1), 1); // the former tab 2 moved in
  EXPECT_EQ(model.TabAt(1).x, kTab);
  EXPECT_EQ(model.RemoveTab(2), 1); // the last: the one before it
  EXPECT_EQ(model.RemoveTab(7), 1); // nothing there
  EXPECT_EQ(model.Count(), 2);
  EXPECT_EQ(model.RemoveTab(0), 0);
  EXPECT_EQ(model.RemoveTab(0), -1);
  EXPECT_EQ(model.Count(), 0);
}

TEST(TabStripModel, ALongerCaptionWidensItsTabAndMovesTheLaterOnes) {
  TabStripModel model = StripOf(3, 1000);
  model.SetTabWidth(0, TabStripModel::TabWidth(100));
  EXPECT_EQ(model.TabAt(0).width, 130);
  EXPECT_EQ(model.TabAt(1).x, 130);
  EXPECT_EQ(model.TabAt(2).x, 130 + kTab);
  model.SetTabWidth(9, 500); // ignored
  EXPECT_EQ(model.RowWidth(), 130 + 2 * kTab);
}

TEST(TabStripModel, ClicksHitTabsTheSelectedTabsCloseButtonAndTheScrollers) {
  TabStripModel model = StripOf(3, 1000);
  model.Select(0);
  EXPECT_FALSE(model.HasCloseButton(0)); // the home tab never closes here
  model.Select(2);
  ASSERT_TRUE(model.HasCloseButton(2));
  EXPECT_FALSE(model.HasCloseButton(1));
  const TabRect close = model.CloseRect(2);
  EXPECT_EQ(close, (TabRect{3 * kTab - 6 - 12, 5, 12, 12}));

  const struct {
    int x, y;
    TabStripModel::Hit::Part part;
    int index;
  } cases[] = {
      {5, 5, TabStripModel::Hit::e_tab, 0},          {kTab + 1, 20, TabStripModel::Hit::e_tab, 1},
      {close.x + 1, close.y + 1, TabStripModel::Hit::e_close, 2}, {3 * kTab + 5, 5, TabStripModel::Hit::e_none, -1},
      {5, 30, TabStripModel::Hit::e_none, -1},
  };
  for (const auto& c : cases) {
    const auto hit = model.HitTest(c.x, c.y);
    EXPECT_EQ(hit.part, c.part) << c.x << "," << c.y;
    EXPECT_EQ(hit.index, c.index) << c.x << "," << c.y;
  }

  TabStripModel narrow = StripOf(6);
  EXPECT_EQ(narrow.HitTest(3, 3).part, TabStripModel::Hit::e_scrollLeft);
  EXPECT_EQ(narrow.HitTest(kClient - 3, 3).part, TabStripModel::Hit::e_scrollRight);
  // The first tab lies under the left scroller, where it cannot be hit.
  EXPECT_EQ(narrow.HitTest(23, 3).index, 0);
}
