// Cursor tracking: CButtonEx's hover and double click, CWndEx's polling with
// the cursor over itself, a child, with the capture held, and outside.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/uiaction.h>

#include "controls/button_ex.h"
#include "controls/wnd_ex.h"
#include "uitest/ui_wait.h"

namespace {

// Poll interval given to every PollingWindow; the last test waits five of these after leaving, so
// any further report would have time to land in the flags.
constexpr int kPollMs = 20;

// Counts each hover callback so the tests can check that entering and leaving are each reported
// once, not on every cursor move.
class HoverButton : public CButtonEx {
public:
  using CButtonEx::CButtonEx;
  void OnHoverStart() override { ++starts; }
  void OnHoverEnd() override { ++ends; }
  int starts = 0, ends = 0;
};

// Keeps every flag handed to OnMouseLeave in arrival order, so a test can count each kind of
// report and check which one came last.
class PollingWindow : public CWndEx {
public:
  PollingWindow(wxWindow* parent, const wxPoint& pos, const wxSize& size) {
    SetPollInterval(kPollMs);
    Create(parent, wxID_ANY, pos, size);
    // Holds the capture from a press to its release, as a drag does.
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
      CaptureMouse();
      e.Skip();
    });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) {
      if (HasCapture())
        ReleaseMouse();
      e.Skip();
    });
    // wxWidgets expects a capture-lost handler on a window that captures the mouse; this empty one
    // meets that and does nothing more.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [](wxMouseCaptureLostEvent&) {});
  }
  std::vector<int> flags;

protected:
  void OnMouseLeave(int flag) override { flags.push_back(flag); }
};

class HoverTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The frame sits at the screen origin, so (390, 190) lies inside it but away from every
    // control the tests create.
    frame = new wxFrame(nullptr, wxID_ANY, "hover", wxPoint(0, 0), wxSize(400, 200));
    panel = new wxPanel(frame);
    frame->Show();
    ASSERT_TRUE(uitest::PumpUntil([&] { return frame->IsShownOnScreen(); }));
    // Parks the cursor away from the controls so each test starts with nothing hovered.
    MoveMouse(wxPoint(390, 190));
  }
  void TearDown() override {
    frame->Destroy();
    uitest::Pump(20);
  }
  // Waits up to 2000 ms for the reported position to match; the result is ignored, so a slow move
  // only shows up in later assertions.
  void MoveMouse(const wxPoint& screen) {
    wxUIActionSimulator sim;
    sim.MouseMove(screen);
    uitest::PumpUntil([&] { return wxGetMousePosition() == screen; }, 2000);
  }
  static std::size_t Count(const std::vector<int>& v, int flag) {
    return static_cast<std::size_t>(std::count(v.begin(), v.end(), flag));
  }

  wxFrame* frame = nullptr;
  wxPanel* panel = nullptr;
};

} // namespace

TEST_F(HoverTest, AButtonKnowsWhenTheCursorIsOverIt) {
  auto* b = new HoverButton(panel, wxID_ANY, wxString(L"确定"), wxPoint(20, 20), wxSize(80, 28));
  uitest::Pump(50);
  // (40, 14) is the middle of the 80x28 button.
  MoveMouse(b->ClientToScreen(wxPoint(40, 14)));
  ASSERT_TRUE(uitest::PumpUntil([&] { return b->IsHovering(); }));
  EXPECT_EQ(b->starts, 1);
  // A small move inside the button, then three leave-poll periods: hovering must hold and no
  // second start may fire.
  MoveMouse(b->ClientToScreen(wxPoint(45, 15)));
  uitest::Pump(3 * CButtonEx::kLeavePollMs);
  EXPECT_TRUE(b->IsHovering());
  EXPECT_EQ(b->starts, 1);
  MoveMouse(wxPoint(390, 190));
  ASSERT_TRUE(uitest::PumpUntil([&] { return !b->IsHovering(); }));
  EXPECT_EQ(b->ends, 1);
}

TEST_F(HoverTest, ADoubleClickPressesTwice) {
  auto* b = new HoverButton(panel, wxID_ANY, "OK", wxPoint(20, 20), wxSize(80, 28));
  int clicks = 0;
  b->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { ++clicks; });
  uitest::Pump(50);
  MoveMouse(b->ClientToScreen(wxPoint(40, 14)));
  wxUIActionSimulator sim;
  sim.MouseDblClick();
  ASSERT_TRUE(uitest::PumpUntil([&] { return clicks >= 2; }));
  // The extra pump gives a third click time to arrive before the count is checked for exactly two.
  uitest::Pump(100);
  EXPECT_EQ(clicks, 2);
}

TEST_F(HoverTest, PollingReportsWhereTheCursorIsUntilItLeaves) {
  auto* w = new PollingWindow(panel, wxPoint(20, 20), wxSize(200, 120));
  // The child covers client x 100..180, y 10..90 of w, so (20, 20) is over w itself and not over
  // the child.
  auto* child = new wxWindow(w, wxID_ANY, wxPoint(100, 10), wxSize(80, 80));
  uitest::Pump(50);

  MoveMouse(w->ClientToScreen(wxPoint(20, 20)));
  // Two kOverSelf reports show the polling repeats while the cursor stays put.
  ASSERT_TRUE(uitest::PumpUntil([&] { return Count(w->flags, CWndEx::kOverSelf) >= 2; }));

  // Over the child: reported on every tick, and the polling goes on.
  MoveMouse(child->ClientToScreen(wxPoint(40, 40)));
  ASSERT_TRUE(uitest::PumpUntil([&] { return Count(w->flags, CWndEx::kOverChild) >= 3; }));
  EXPECT_TRUE(w->IsPolling());

  // A drag holding the capture.
  MoveMouse(w->ClientToScreen(wxPoint(20, 20)));
  wxUIActionSimulator sim;
  sim.MouseDown();
  ASSERT_TRUE(uitest::PumpUntil([&] { return w->HasCapture(); }));
  MoveMouse(w->ClientToScreen(wxPoint(30, 30)));
  ASSERT_TRUE(uitest::PumpUntil([&] { return Count(w->flags, CWndEx::kCaptured) >= 2; }));
  EXPECT_TRUE(w->IsPolling());
  sim.MouseUp();
  ASSERT_TRUE(uitest::PumpUntil([&] { return !w->HasCapture(); }));

  // Only leaving the rectangle ends the run, with one last report.
  MoveMouse(wxPoint(390, 190));
  // Waits for exactly one kOutside report; the checks below prove no later tick added another.
  ASSERT_TRUE(uitest::PumpUntil([&] { return Count(w->flags, CWndEx::kOutside) == 1; }));
  uitest::Pump(5 * kPollMs);
  EXPECT_FALSE(w->IsPolling());
  EXPECT_EQ(w->flags.back(), CWndEx::kOutside);
  EXPECT_EQ(Count(w->flags, CWndEx::kOutside), 1u);
}
