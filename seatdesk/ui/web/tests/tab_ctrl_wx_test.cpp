// The tab strip window: clicks select and close, the row scrolls while a
// scroll button is held and stops at its end, and how it looks.
#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/uiaction.h>

#include "controls/as_button.h"
#include "uitest/window_shot.h"
#include "web/tab_ctrl.h"
#include "web_test_support.h"

using webtest::RunUntil;

// The select and close handlers are bound on the parent panel, not on the control, so the test
// sees only events that reach the parent; each one carries the tab index as its int.
TEST(TabCtrl, ClicksSelectAndCloseTabsAndHeldScrollersScrollToTheEnd) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, wxString(L"标签"), wxPoint(0, 0), wxDefaultSize);
  frame->SetClientSize(400, 60);
  auto* parent = new wxPanel(frame, wxID_ANY, wxPoint(0, 0), wxSize(400, 60));
  std::vector<int> selected, closed;
  parent->Bind(EVT_TAB_SELECT, [&](wxCommandEvent& e) { selected.push_back(e.GetInt()); });
  parent->Bind(EVT_TAB_CLOSE, [&](wxCommandEvent& e) { closed.push_back(e.GetInt()); });
  auto* tabs = new TabCtrl;
  ASSERT_TRUE(tabs->Create(parent, wxRect(0, 10, 400, 23)));
  EXPECT_EQ(tabs->GetName(), "tabCtrl");
  for (const wchar_t* caption : {L"首页", L"客户资料", L"通话记录"})
    tabs->AddTab(wxString(caption));
  tabs->Select(0, false);
  frame->Show();
  ASSERT_TRUE(RunUntil([&] { return tabs->IsShownOnScreen(); }));

  const wxRect second = tabs->TabRect(1);
  // ClickAt takes a screen position, so the point 5 px inside the tab's left edge at mid-height is
  // converted from control coordinates first.
  webtest::ClickAt(tabs->ClientToScreen(wxPoint(second.x + 5, second.y + second.height / 2)));
  ASSERT_TRUE(RunUntil([&] { return !selected.empty(); }));
  EXPECT_EQ(selected.back(), 1);
  EXPECT_EQ(tabs->Model().Selected(), 1);
  // The close button is present only on the selected tab, and not on the first one, so selecting
  // tab 1 is what makes this button exist.
  ASSERT_TRUE(tabs->Model().HasCloseButton(1));
  const wxRect close = tabs->CloseButtonRect(1);
  webtest::ClickAt(tabs->ClientToScreen(wxPoint(close.x + close.width / 2, close.y + close.height / 2)));
  ASSERT_TRUE(RunUntil([&] { return !closed.empty(); }));
  EXPECT_EQ(closed, std::vector<int>{1});
  uitest::SaveShot(frame, "tab_strip_three_tabs");

  // Wider than the strip: the scroll buttons show; held, the right one
  // scrolls by 50 every 100 ms until the row's end meets the panel's.
  for (int i = 0; i < 6; ++i)
    tabs->AddTab(wxString::Format(L"页面 %d", i));
  ASSERT_TRUE(tabs->Model().ScrollersShown());
  CASButton* right = tabs->ScrollButton(TabCtrl::kIdScrollRight);
  ASSERT_TRUE(RunUntil([&] { return right->IsShownOnScreen(); }));
  wxUIActionSimulator sim;
  sim.MouseMove(right->GetScreenRect().GetPosition() + wxPoint(10, 10));
  webtest::RunFor(50);
  sim.MouseDown();
  // This is the negative offset at which the row's right edge meets the panel's right edge; the
  // model stops scrolling there.
  const int endOffset = tabs->Model().PanelRect().width - tabs->Model().RowWidth();
  // Reaching -100 needs at least two 50 px steps, so it shows that holding the button repeats the
  // scroll rather than scrolling once.
  EXPECT_TRUE(RunUntil([&] { return tabs->Model().Offset() <= -100; }));
  EXPECT_TRUE(RunUntil([&] { return tabs->Model().Offset() == endOffset; }));
  sim.MouseUp();
  // Waiting 250 ms, more than two repeat periods, after the release checks that the offset stays
  // at the end and is not pushed past it.
  webtest::RunFor(250);
  EXPECT_EQ(tabs->Model().Offset(), endOffset);
  uitest::SaveShot(frame, "tab_strip_scrolled");
  // Destroy on a top-level window is deferred until the event loop is idle, so the loop runs
  // briefly before the test returns.
  frame->Destroy();
  webtest::RunFor(20);
}
