// Hook chains on a window on the screen: the hooks see the window's own
// events from the X server in their order, a hook that takes background
// erasing keeps it from the window, and closing the window's frame takes the
// hooks out before the window goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/uiaction.h>

#include "controls/subclass_wnd.h"
#include "uitest/ui_wait.h"
#include "uitest/window_shot.h"

namespace {

class RecordingHook : public CSubclassWnd {
public:
  std::vector<wxEventType> seen;

protected:
  bool WindowProc(wxEvent& event) override {
    seen.push_back(event.GetEventType());
    return CSubclassWnd::WindowProc(event);
  }
};

class EraseSwallower : public CSubclassWnd {
public:
  int swallowed = 0;

protected:
  bool WindowProc(wxEvent& event) override {
    if (event.GetEventType() == wxEVT_ERASE_BACKGROUND) {
      ++swallowed;
      return true;
    }
    return CSubclassWnd::WindowProc(event);
  }
};

bool Saw(const std::vector<wxEventType>& seen, wxEventType type) {
  return std::find(seen.begin(), seen.end(), type) != seen.end();
}

TEST(SubclassWndWindow, HooksSeeTheWindowsEventsAndTakeErasing) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "hooks", wxPoint(0, 0), wxSize(300, 200));
  auto* panel = new wxPanel(frame);
  panel->SetBackgroundColour(wxColour(0, 0, 255));
  auto* window = new wxWindow(panel, wxID_ANY, wxPoint(20, 20), wxSize(200, 120));
  window->SetBackgroundColour(wxColour(255, 255, 0));
  int ownErases = 0;
  int ownClicks = 0;
  window->Bind(wxEVT_ERASE_BACKGROUND, [&](wxEraseEvent& event) {
    ++ownErases;
    event.Skip();
  });
  window->Bind(wxEVT_LEFT_DOWN, [&](wxMouseEvent& event) {
    ++ownClicks;
    event.Skip();
  });

  RecordingHook recorder;
  EraseSwallower swallower;
  recorder.HookWindow(window);
  swallower.HookWindow(window);
  frame->Show();
  ASSERT_TRUE(uitest::PumpUntil([&] { return window->IsShownOnScreen() && swallower.swallowed > 0; }));
  window->Refresh();
  window->Update();
  uitest::Pump(100);

  // Erasing stops at the front hook; painting goes on down the chain.
  EXPECT_GT(swallower.swallowed, 0);
  EXPECT_EQ(ownErases, 0);
  EXPECT_FALSE(Saw(recorder.seen, wxEVT_ERASE_BACKGROUND));
  EXPECT_TRUE(Saw(recorder.seen, wxEVT_PAINT));
  EXPECT_FALSE(uitest::SaveShot(frame, "subclass_wnd_erase_taken").empty());
  // Nothing painted the window's yellow: what lies beneath shows.
  const wxImage taken = uitest::Capture(window);
  ASSERT_TRUE(taken.IsOk());
  EXPECT_FALSE(taken.GetRed(100, 60) == 255 && taken.GetGreen(100, 60) == 255 && taken.GetBlue(100, 60) == 0);

  // A real click passes both hooks and reaches the window.
  wxUIActionSimulator sim;
  sim.MouseMove(window->ClientToScreen(wxPoint(50, 50)));
  uitest::Pump(50);
  sim.MouseClick();
  ASSERT_TRUE(uitest::PumpUntil([&] { return ownClicks > 0; }));
  EXPECT_TRUE(Saw(recorder.seen, wxEVT_LEFT_DOWN));

  // Taken out, the window erases for itself again.
  swallower.HookWindow(nullptr);
  window->Refresh();
  ASSERT_TRUE(uitest::PumpUntil([&] { return ownErases > 0; }));
  uitest::Pump(100);
  const wxImage erased = uitest::Capture(window);
  ASSERT_TRUE(erased.IsOk());
  EXPECT_EQ(erased.GetRed(100, 60), 255);
  EXPECT_EQ(erased.GetGreen(100, 60), 255);
  EXPECT_EQ(erased.GetBlue(100, 60), 0);
  EXPECT_FALSE(uitest::SaveShot(frame, "subclass_wnd_erase_own").empty());

  frame->Destroy();
  ASSERT_TRUE(uitest::PumpUntil([&] { return recorder.GetHookedWindow() == nullptr; }));
  EXPECT_FALSE(Saw(recorder.seen, wxEVT_DESTROY));
  EXPECT_TRUE(CSubclassWndMap::Get().IsEmpty());
}

} // namespace
