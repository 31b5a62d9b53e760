// The drawing helpers on memory bitmaps: bitmap copies plain, stretched and
// keyed, the off-screen surface, the owner-painted text line and font copies.
#include <gtest/gtest.h>

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/stattext.h>

#include "controls/available_font.h"
#include "controls/bitmap_ex.h"
#include "controls/memory_dc.h"
#include "controls/static_ctrl.h"
#include "test_art.h"
#include "uitest/ui_wait.h"
#include "uitest/window_shot.h"

using testart::At;
using testart::kFrameColour;

namespace {

const wxColour kGround(10, 20, 30);

// A target bitmap filled with kGround, and a DC on it.
struct Canvas {
  // Every pixel nothing draws on keeps kGround, so checks can tell drawn pixels from ground.
  explicit Canvas(wxSize size) : bitmap(size), dc(bitmap) {
    dc.SetBackground(wxBrush(kGround));
    dc.Clear();
  }
  wxImage Image() {
    // Deselects the bitmap so the conversion sees everything drawn. The dc should draw nothing
    // after this call.
    dc.SelectObject(wxNullBitmap);
    return bitmap.ConvertToImage();
  }
  wxBitmap bitmap;
  wxMemoryDC dc;
};

class StrippedBitmap : public CBitmapEx {
public:
  int prepared = 0;

protected:
  // Paints the working copy's first column white.
  void PrepareImage(wxDC& dc, int x, int y, int, int height) override {
    // Counts calls for the test to check.
    ++prepared;
    dc.SetPen(*wxWHITE_PEN);
    // Draws a line from y to y + height: the whole first column of the given area.
    dc.DrawLine(x, y, x, y + height);
  }
};

} // namespace

TEST(BitmapEx, WithoutArtOrContextNothingIsDrawn) {
  testart::Install();
  CBitmapEx bmp;
  // 9999 names no art: the load returns 0, and the bitmap has no id (-1) and no size.
  EXPECT_EQ(bmp.LoadResource(9999), 0);
  EXPECT_EQ(bmp.ResourceId(), -1);
  EXPECT_EQ(bmp.GetSize(), wxSize(0, 0));
  Canvas canvas({4, 4});
  EXPECT_EQ(bmp.Draw(&canvas.dc, 0, 0, 4, 4, 0, 0, 0, 0), 0);
  ASSERT_EQ(bmp.LoadResource(testart::kStripId), 1);
  EXPECT_EQ(bmp.ResourceId(), testart::kStripId);
  // 60 × 12: five 12 × 12 frames side by side.
  EXPECT_EQ(bmp.GetSize(), wxSize(60, 12));
  // With art loaded but no dc, every drawing call returns 0.
  EXPECT_EQ(bmp.Draw(nullptr, 0, 0, 4, 4, 0, 0, 0, 0), 0);
  EXPECT_EQ(bmp.DrawTransparent(nullptr, 0, 0, 4, 4, res::KeyColour(), 0, 0), 0);
  EXPECT_EQ(bmp.DrawTransparentStretched(nullptr, 0, 0, 4, 4, res::KeyColour(), 0, 0, 2, 2), 0);
}

TEST(BitmapEx, PlainCopiesKeepTheKeyColourStretchedOnesScale) {
  testart::Install();
  CBitmapEx bmp;
  ASSERT_EQ(bmp.LoadResource(testart::kStripId), 1);
  Canvas canvas({48, 24});
  // Source x 12 picks frame 1, copied at 12 × 12 into the top-left corner.
  EXPECT_EQ(bmp.Draw(&canvas.dc, 0, 0, 12, 12, 12, 0, 0, 0), 1);
  // Frame 0 is stretched from 12 × 12 to 36 × 24, 3 times across and 2 down, at x = 12.
  EXPECT_EQ(bmp.Draw(&canvas.dc, 12, 0, 36, 24, 0, 0, 12, 12), 1);
  const wxImage img = canvas.Image();
  // A plain copy keeps the key colour: frame 1's corner pixel shows at (0, 0).
  EXPECT_EQ(At(img, 0, 0), res::KeyColour());
  EXPECT_EQ(At(img, 5, 5), kFrameColour[1]);
  // Source pixel (kMiddle, kMiddle) becomes a 3 × 2 block starting at x = 12 + 3 × kMiddle; + 1
  // lands inside it.
  EXPECT_EQ(At(img, 12 + 3 * testart::kMiddle + 1, 2 * testart::kMiddle + 1), res::KeyColour());
  // (24, 8) is source (4, 4), in frame 0's fill.
  EXPECT_EQ(At(img, 12 + 3 * 4, 2 * 4), kFrameColour[0]);
}

TEST(BitmapEx, KeyColouredPixelsLeaveTheDestination) {
  testart::Install();
  CBitmapEx bmp;
  ASSERT_EQ(bmp.LoadResource(testart::kStripId), 1);
  Canvas canvas({40, 20});
  // Frame 2, at source x 24, is copied at its own size with key-coloured pixels skipped.
  EXPECT_EQ(bmp.DrawTransparent(&canvas.dc, 0, 0, 12, 12, res::KeyColour(), 24, 0), 1);
  // Frame 0's top 12 × 10 is stretched to 24 × 20 at x = 16, twice each way.
  EXPECT_EQ(bmp.DrawTransparentStretched(&canvas.dc, 16, 0, 24, 20, res::KeyColour(), 0, 0, 12, 10), 1);
  const wxImage img = canvas.Image();
  // Key-coloured source pixels leave kGround in place.
  EXPECT_EQ(At(img, 0, 0), kGround);
  EXPECT_EQ(At(img, testart::kMiddle, testart::kMiddle), kGround);
  EXPECT_EQ(At(img, 1, 1), *wxBLACK);
  EXPECT_EQ(At(img, 5, 5), kFrameColour[2]);
  EXPECT_EQ(At(img, 16, 0), kGround);
  EXPECT_EQ(At(img, 16 + 2 * testart::kMiddle + 1, 2 * testart::kMiddle + 1), kGround);
  // (24, 8) is source (4, 4) of frame 0.
  EXPECT_EQ(At(img, 16 + 2 * 4, 2 * 4), kFrameColour[0]);
}

TEST(BitmapEx, StretchedKeyedCopiesPrepareTheirWorkingImage) {
  testart::Install();
  StrippedBitmap bmp;
  ASSERT_EQ(bmp.LoadResource(testart::kStripId), 1);
  Canvas canvas({24, 24});
  // Frame 1 is stretched from 12 × 12 to 24 × 24.
  ASSERT_EQ(bmp.DrawTransparentStretched(&canvas.dc, 0, 0, 24, 24, res::KeyColour(), 12, 0, 12, 12), 1);
  EXPECT_EQ(bmp.prepared, 1);
  const wxImage img = canvas.Image();
  // The hook's white column, doubled in width, still covers x = 0 halfway down.
  EXPECT_EQ(At(img, 0, 12), *wxWHITE);
  // (12, 8) is source (6, 4), in frame 1's fill.
  EXPECT_EQ(At(img, 12, 8), kFrameColour[1]);
}

TEST(MemoryDC, FillsWithButtonFaceAndCopiesBackOnlyWhenAsked) {
  const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
  for (bool copyBack : {true, false}) {
    Canvas canvas({30, 20});
    {
      // The buffer covers the canvas's top-left 20 × 10, so its (5, 5) is the canvas's (5, 5).
      CMemoryDC buffer(canvas.dc, wxRect(0, 0, 20, 10), copyBack);
      buffer.SetPen(*wxRED_PEN);
      buffer.DrawPoint(5, 5);
    }
    const wxImage img = canvas.Image();
    // With copy back, the button-face fill and the red point replace kGround; without it the
    // canvas stays untouched. (25, 15) lies outside the buffer in both cases.
    EXPECT_EQ(At(img, 1, 1), copyBack ? face : kGround) << copyBack;
    EXPECT_EQ(At(img, 5, 5), copyBack ? *wxRED : kGround) << copyBack;
    EXPECT_EQ(At(img, 25, 15), kGround);
  }
}

class WindowHelpersTest : public ::testing::Test {
protected:
  void SetUp() override {
    frame = new wxFrame(nullptr, wxID_ANY, "helpers", wxPoint(0, 0), wxSize(320, 120));
    panel = new wxPanel(frame);
    frame->Show();
    ASSERT_TRUE(uitest::PumpUntil([&] { return frame->IsShownOnScreen(); }));
  }
  void TearDown() override {
    frame->Destroy();
    uitest::Pump(20);
  }
  wxFrame* frame = nullptr;
  wxPanel* panel = nullptr;
  // Outlives the frame, whose paint handler draws it.
  StaticCtrl line;
};

TEST_F(WindowHelpersTest, StaticCtrlTakesItsPlaceAndMeasuresEvenWhenHidden) {
  auto* label = new wxStaticText(panel, 1053, wxString(), wxPoint(31, 58), wxSize(150, 12));
  // A null window leaves the rectangle as it was, empty.
  line.Attach(nullptr);
  EXPECT_EQ(line.rect, wxRect());
  line.Attach(label);
  EXPECT_EQ(line.rect, wxRect(31, 58, 150, 12));

  line.text = wxString(L"您输入的账号或密码不正确，请重新输入");
  line.colour = *wxRED;
  Canvas canvas({320, 100});
  line.Draw(canvas.dc); // no font window: nothing changes
  EXPECT_EQ(line.rect.width, 150);

  line.fontWindow = panel;
  // With shown 0 the text is measured but not drawn: the width changes from 150 to the text's own,
  // while the position stays.
  line.shown = 0;
  line.Draw(canvas.dc);
  const wxSize extent = line.rect.GetSize();
  EXPECT_GT(extent.x, 0);
  EXPECT_NE(extent.x, 150);
  EXPECT_EQ(line.rect.GetPosition(), wxPoint(31, 58));
  const wxImage hidden = canvas.Image();
  Canvas shownCanvas({320, 100});
  line.shown = 1;
  line.Draw(shownCanvas.dc);
  // Drawing it shown gives the same size as measuring it hidden.
  EXPECT_EQ(line.rect.GetSize(), extent);
  const wxImage shown = shownCanvas.Image();
  int red = 0, redWhenHidden = 0;
  // Counts clearly red pixels inside the measured rectangle: more than 50 when shown, none when
  // hidden.
  for (int y = 58; y < 58 + extent.y; ++y)
    for (int x = 31; x < 31 + extent.x; ++x) {
      red += shown.GetRed(x, y) > 150 && shown.GetGreen(x, y) < 100;
      redWhenHidden += hidden.GetRed(x, y) > 150 && hidden.GetGreen(x, y) < 100;
    }
  EXPECT_GT(red, 50);
  EXPECT_EQ(redWhenHidden, 0);

  // On a window, for a person to look at.
  panel->Bind(wxEVT_PAINT, [&](wxPaintEvent&) {
    wxPaintDC dc(panel);
    line.Draw(dc);
  });
  EXPECT_FALSE(uitest::SaveShot(frame, "static_ctrl_status").empty());
}

TEST_F(WindowHelpersTest, AvailableFontCopiesTheNearestFont) {
  // Without a window the copy holds no font.
  EXPECT_FALSE(CAvailableFont(nullptr).IsOk());
  wxFont big = panel->GetFont();
  big.SetPointSize(17);
  panel->SetFont(big);
  // The child sets no font of its own, yet the copy is expected to carry the panel's 17 points.
  auto* child = new wxWindow(panel, wxID_ANY);
  CAvailableFont copy(child);
  ASSERT_TRUE(copy.IsOk());
  EXPECT_EQ(copy.GetPointSize(), 17);
  // A copy: later changes of the window's font leave it alone.
  big.SetPointSize(9);
  panel->SetFont(big);
  // Both windows now use 9 points, but the copy keeps 17 until Acquire copies again.
  child->SetFont(big);
  EXPECT_EQ(copy.GetPointSize(), 17);
  copy.Acquire(child);
  EXPECT_EQ(copy.GetPointSize(), 9);
  // Acquire with null leaves the copy without a font.
  copy.Acquire(nullptr);
  EXPECT_FALSE(copy.IsOk());
}
