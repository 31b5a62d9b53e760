// CASButton by the pixels of screenshots: which frame shows in which state,
// the nine slices, magenta showing the parent, and the clicks it sends.
#include <gtest/gtest.h>

#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/statbmp.h>
#include <wx/uiaction.h>

#include "controls/as_button.h"
#include "controls/parent_background.h"
#include "test_art.h"
#include "uitest/ui_wait.h"
#include "uitest/window_shot.h"

using testart::At;
using testart::kFrameColour;

namespace {

const wxColour kParentColour(0, 200, 0);
const wxSize kButtonSize(60, 30);
const wxPoint kButtonAt(20, 20);

// A parent that paints its own background: yellow left of x = 50, blue right.
class StripedPanel : public wxPanel, public IParentBackground {
public:
  static constexpr int kSplitX = 50;
  explicit StripedPanel(wxWindow* parent) : wxPanel(parent) {}
  // Fills the whole area yellow first, then paints blue from the split onward.
  void DrawBackgroundFor(wxDC& dc, const wxRect& area) override {
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(*wxYELLOW_BRUSH);
    dc.DrawRectangle(0, 0, area.width, area.height);
    dc.SetBrush(*wxBLUE_BRUSH);
    // Subtracting area.x moves the split into the dc's coordinates: for a child at x = 20, blue
    // starts at dc x = 30.
    dc.DrawRectangle(kSplitX - area.x, 0, area.width, area.height);
  }
};

class ASButtonTest : public ::testing::Test {
protected:
  void SetUp() override {
    testart::Install();
    frame = new wxFrame(nullptr, wxID_ANY, "buttons", wxPoint(0, 0), wxSize(400, 200));
    panel = new wxPanel(frame);
    panel->SetBackgroundColour(kParentColour);
    frame->Show();
    // Captures need the frame on screen, and the assertion ends the test if it never appears.
    ASSERT_TRUE(uitest::PumpUntil([&] { return frame->IsShownOnScreen(); }));
    // The pointer is parked near the frame's far corner, away from every button, so no button
    // starts out hovered.
    MoveMouse(wxPoint(390, 190));
  }
  void TearDown() override {
    frame->Destroy();
    uitest::Pump(20);
  }

  CASButton* AddButton(wxWindow* parent, const wxString& label = wxString(), int type = CButtonEx::kTypePush) {
    auto* b = new CASButton(parent, wxID_ANY, label, kButtonAt, kButtonSize, type);
    // A click on any added button adds to clicks.
    b->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ++clicks; });
    return b;
  }
  void MoveMouse(const wxPoint& screen) {
    wxUIActionSimulator sim;
    sim.MouseMove(screen);
    // Waits until the pointer reports the new position, because the simulated move arrives through
    // the event loop.
    uitest::PumpUntil([&] { return wxGetMousePosition() == screen; }, 2000);
  }
  // The centre of w in screen coordinates, where the simulated mouse is aimed.
  wxPoint Centre(wxWindow* w) { return w->ClientToScreen(wxPoint(w->GetSize().x / 2, w->GetSize().y / 2)); }

  wxFrame* frame = nullptr;
  wxPanel* panel = nullptr;
  int clicks = 0;
};

} // namespace

TEST_F(ASButtonTest, NormalFrameIsNineSlicedAndMagentaShowsTheParent) {
  CASButton* b = AddButton(panel);
  // The strip holds five 12 × 12 frames, and margins are 3. The corners stay 3 × 3, and the 6 × 6
  // centre stretches to 54 × 24: 9 times across and 4 down. Its pixel (3, 3) therefore covers x 30
  // to 38 and y 15 to 18, and (34, 17) falls inside that block.
  ASSERT_EQ(b->SetBitmaps(testart::kStripId, 5, 3, 3, 3, 3), 1);
  const wxImage shot = uitest::Capture(b);
  ASSERT_TRUE(shot.IsOk());
  EXPECT_EQ(At(shot, 0, 0), kParentColour);   // the corner's magenta pixel
  EXPECT_EQ(At(shot, 1, 1), *wxBLACK);         // corners are not scaled
  EXPECT_EQ(At(shot, 58, 28), *wxBLACK);
  EXPECT_EQ(At(shot, 30, 1), kFrameColour[0]); // top edge stretched across
  EXPECT_EQ(At(shot, 8, 8), kFrameColour[0]);
  // The middle's magenta pixel, stretched with the centre (9 x 4 times).
  EXPECT_EQ(At(shot, 3 + 3 * 9 + 4, 3 + 3 * 4 + 2), kParentColour);
}

TEST_F(ASButtonTest, MarginsOfZeroStretchTheWholeFrame) {
  CASButton* b = AddButton(panel);
  ASSERT_EQ(b->SetBitmaps(testart::kStripId, 5, 0, 0, 0, 0), 1);
  const wxImage shot = uitest::Capture(b);
  // At 5 × 2.5 per source pixel: (2, 1) lies in source (0, 0), the corner's magenta; (7, 3) lies
  // in (1, 1), black; (30, 1) lies in (6, 0), on the top edge.
  ASSERT_TRUE(shot.IsOk());
  // 60 x 30 from 12 x 12: each source pixel covers 5 x 2.5.
  EXPECT_EQ(At(shot, 2, 1), kParentColour);
  EXPECT_EQ(At(shot, 7, 3), *wxBLACK);
  EXPECT_EQ(At(shot, 30, 1), kFrameColour[0]);
}

TEST_F(ASButtonTest, AParentThatPaintsItsBackgroundShowsThroughMagenta) {
  auto* striped = new StripedPanel(panel);
  striped->SetSize(0, 0, 200, 100);
  CASButton* b = AddButton(striped);
  // The button spans x 20 to 80 in the striped panel, across the split at 50.
  b->SetSize(StripedPanel::kSplitX - 30, 20, 60, 30);
  ASSERT_EQ(b->SetBitmaps(testart::kStripId, 5, 3, 3, 3, 3), 1);
  const wxImage shot = uitest::Capture(b);
  ASSERT_TRUE(shot.IsOk());
  // (0, 0) is panel x 20, on yellow. The centre's magenta pixel at (34, 17) is panel x 54, on
  // blue.
  EXPECT_EQ(At(shot, 0, 0), *wxYELLOW);
  EXPECT_EQ(At(shot, 3 + 3 * 9 + 4, 3 + 3 * 4 + 2), *wxBLUE);
}

TEST_F(ASButtonTest, EachStateShowsItsFrame) {
  CASButton* normal = AddButton(panel);
  CASButton* def = AddButton(panel, wxString(), CButtonEx::kTypeDefPush);
  // Each button sits 80 pixels right of the one before, so the 60-wide buttons never overlap.
  def->Move(100, 20);
  CASButton* disabled = AddButton(panel);
  disabled->Move(180, 20);
  disabled->Disable();
  CASButton* hovered = AddButton(panel);
  hovered->Move(260, 20);
  for (auto* b : {normal, def, disabled, hovered})
    ASSERT_EQ(b->SetBitmaps(testart::kStripId, 5, 3, 3, 3, 3), 1);
  // (8, 8) lies in the stretched centre, which shows each frame's own fill colour.
  MoveMouse(Centre(hovered));
  EXPECT_EQ(At(uitest::Capture(normal), 8, 8), kFrameColour[CASButton::kFrameNormal]);
  EXPECT_EQ(At(uitest::Capture(def), 8, 8), kFrameColour[CASButton::kFrameDefault]);
  EXPECT_EQ(At(uitest::Capture(disabled), 8, 8), kFrameColour[CASButton::kFrameDisabled]);
  EXPECT_EQ(At(uitest::Capture(hovered), 8, 8), kFrameColour[CASButton::kFrameHover]);
  // Disabled wins over the cursor.
  MoveMouse(Centre(disabled));
  EXPECT_EQ(At(uitest::Capture(disabled), 8, 8), kFrameColour[CASButton::kFrameDisabled]);
  // Pressed wins over everything else, the cursor on the default button.
  MoveMouse(Centre(def));
  wxUIActionSimulator sim;
  sim.MouseDown();
  // The capture waits until the press has registered, so the shot shows the pressed frame.
  ASSERT_TRUE(uitest::PumpUntil([&] { return def->IsPressed(); }, 5000));
  EXPECT_EQ(At(uitest::Capture(def), 8, 8), kFrameColour[CASButton::kFramePressed]);
  sim.MouseUp();
  // Releasing over the button completes its one click.
  EXPECT_TRUE(uitest::PumpUntil([&] { return clicks == 1; }, 5000));
}

TEST_F(ASButtonTest, ChooseFrameFollowsTheItemState) {
  CASButton* b = AddButton(panel);
  ASSERT_EQ(b->SetBitmaps(testart::kStripId, 5, 3, 3, 3, 3), 1);
  // Selected outranks disabled, and focus alone leaves the normal frame.
  const struct {
    int state;
    int frame;
  } kStates[] = {{0, CASButton::kFrameNormal},
                 {CButtonEx::kStateSelected, CASButton::kFramePressed},
                 {CButtonEx::kStateDisabled, CASButton::kFrameDisabled},
                 {CButtonEx::kStateSelected | CButtonEx::kStateDisabled, CASButton::kFramePressed},
                 {CButtonEx::kStateFocus, CASButton::kFrameNormal}};
  for (const auto& s : kStates) {
    wxBitmap target(kButtonSize);
    wxMemoryDC dc(target);
    EXPECT_EQ(b->ChooseFrame(dc, wxRect(kButtonSize), s.state), s.frame) << s.state;
    // The bitmap is deselected first, so the conversion sees the finished drawing.
    dc.SelectObject(wxNullBitmap);
    EXPECT_EQ(At(target.ConvertToImage(), 8, 8), kFrameColour[s.frame]) << s.state;
  }
}

TEST_F(ASButtonTest, AClickSendsOneButtonEvent) {
  // The label is not ASCII.
  CASButton* b = AddButton(panel, wxString(L"确定"));
  ASSERT_EQ(b->SetBitmaps(testart::kStripId, 5, 3, 3, 3, 3), 1);
  MoveMouse(Centre(b));
  wxUIActionSimulator sim;
  sim.MouseClick();
  EXPECT_TRUE(uitest::PumpUntil([&] { return clicks == 1; }, 5000));
  // Released outside: no click.
  sim.MouseDown();
  ASSERT_TRUE(uitest::PumpUntil([&] { return b->IsPressed(); }, 5000));
  // The pointer leaves the button before release, so the press ends outside it.
  MoveMouse(wxPoint(390, 190));
  sim.MouseUp();
  // Gives any stray click time to arrive before the count is checked.
  uitest::Pump(100);
  EXPECT_EQ(clicks, 1);
}

TEST_F(ASButtonTest, AMissingBitmapKeepsTheFramesButTakesTheMargins) {
  CASButton* b = AddButton(panel);
  ASSERT_EQ(b->SetBitmaps(testart::kStripId, 5, 3, 3, 3, 3), 1);
  // 9999 names no art, so the call returns 0. It still stores the new margins and keeps the frames
  // loaded earlier, so the button stays owner-drawn and shows frame 0 at (8, 8).
  EXPECT_EQ(b->SetBitmaps(9999, 5, 1, 2, 4, 5), 0);
  const auto m = b->GetMargins();
  EXPECT_EQ((std::vector<int>{m.top, m.bottom, m.left, m.right}), (std::vector<int>{1, 2, 4, 5}));
  EXPECT_TRUE(b->IsOwnerDraw());
  EXPECT_EQ(At(uitest::Capture(b), 8, 8), kFrameColour[0]);

  CASButton* plain = AddButton(panel, "OK");
  plain->Move(100, 20);
  // A button that never loaded art is not owner-drawn after a failed call.
  EXPECT_EQ(plain->SetBitmaps(9999, 5, 0, 0, 0, 0), 0);
  EXPECT_FALSE(plain->IsOwnerDraw());
}

TEST_F(ASButtonTest, AFrameNeverCutPaintsOnlyTheTextOverTheParent) {
  CASButton* b = AddButton(panel, "X");
  // Only frames 0 and 1 are cut from this strip.
  ASSERT_EQ(b->SetBitmaps(testart::kTwoFrameStripId, 2, 3, 3, 3, 3), 1);
  EXPECT_TRUE(b->HasFrame(1));
  EXPECT_FALSE(b->HasFrame(2));
  // The test expects the disabled frame to lie beyond those two. No frame is drawn, so (2, 2) and
  // (58, 28), inside where a border would be, show the parent.
  b->Disable();
  const wxImage shot = uitest::Capture(b);
  EXPECT_EQ(At(shot, 2, 2), kParentColour);
  EXPECT_EQ(At(shot, 58, 28), kParentColour);
}

TEST_F(ASButtonTest, TheButtonTakesItsParentsFont) {
  // The parent's font is set before the button is made.
  wxFont big = panel->GetFont();
  big.SetPointSize(15);
  panel->SetFont(big);
  CASButton* b = AddButton(panel);
  EXPECT_EQ(b->OwnFont().GetPointSize(), 15);
}

TEST_F(ASButtonTest, ScreenshotOfTheBuiltInArt) {
  // A plain white ground for the screenshot.
  panel->SetBackgroundColour(*wxWHITE);
  const struct {
    int id, top, bottom, left, right;
    wxSize size;
    const wchar_t* label;
    bool enabled;
  } kButtons[] = {
      {res::kBmpTab, 10, 10, 6, 6, {90, 23}, L"客户资料", true},
      {res::kBmpTab, 10, 10, 6, 6, {90, 23}, L"通话记录", false},
      {res::kBmpTabClose, 0, 0, 0, 0, {12, 12}, L"", true},
      {res::kBmpScrollLeft, 0, 0, 0, 0, {22, 23}, L"", true},
      {res::kBmpScrollRight, 0, 0, 0, 0, {22, 23}, L"", true},
  };
  int x = 10;
  for (const auto& k : kButtons) {
    auto* b = new CASButton(panel, wxID_ANY, wxString(k.label), wxPoint(x, 20), k.size);
    // Five frames as in the other tests, with margins per button; zero margins stretch the whole
    // frame.
    ASSERT_EQ(b->SetBitmaps(k.id, 5, k.top, k.bottom, k.left, k.right), 1);
    b->Enable(k.enabled);
    // The next button starts 8 pixels past this one's right edge.
    x += k.size.x + 8;
  }
  // The other art, as the dialogs will show it: magenta keyed out.
  frame->SetClientSize(760, 320);
  wxImage login = res::LoadImageResource(res::kBmpLoginBackground);
  login.SetMaskColour(255, 0, 255);
  new wxStaticBitmap(panel, wxID_ANY, wxBitmap(login), wxPoint(10, 60));
  new wxStaticBitmap(panel, wxID_ANY, res::LoadBitmapResource(res::kBmpSettingsBanner), wxPoint(340, 60));
  new wxStaticBitmap(panel, wxID_ANY, res::LoadIconResource(res::kIconApp).GetIcon(48), wxPoint(340, 110));
  new wxStaticBitmap(panel, wxID_ANY, res::LoadIconResource(res::kIconSmall).GetIcon(16), wxPoint(400, 110));
  // The test checks only that the shot was saved; the picture itself is for a person to look at.
  EXPECT_FALSE(uitest::SaveShot(frame, "as_button_art").empty());
}
