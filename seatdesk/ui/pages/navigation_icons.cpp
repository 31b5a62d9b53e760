// Arrows and a circular arrow on a transparent 16-pixel square.
#include "pages/navigation_icons.h"

#include <memory>

#include <wx/dcmemory.h>
#include <wx/graphics.h>
#include <wx/image.h>

namespace ui {

namespace {

// Every icon is a 16×16 square, and the shapes below are placed by this side.
constexpr int kSide = 16;
const wxColour kOn(7, 90, 173);
const wxColour kOff(160, 160, 160);

// A horizontal arrow pointing left or right.
void Arrow(wxGraphicsContext& gc, bool left) {
  wxGraphicsPath path = gc.CreatePath();
  // For a left arrow, the tip is at x=2, the head's base at x=9 and the shaft's tail at x=14. A
  // right arrow mirrors this to 14, 7 and 2. The head spans y 2..14 and the shaft y 5.5..10.5
  // around the centre line y=8.
  const double tip = left ? 2 : kSide - 2;
  const double base = left ? 9 : kSide - 9;
  const double tail = left ? kSide - 2 : 2;
  path.MoveToPoint(tip, kSide / 2.0);
  path.AddLineToPoint(base, 2);
  path.AddLineToPoint(base, 5.5);
  path.AddLineToPoint(tail, 5.5);
  path.AddLineToPoint(tail, kSide - 5.5);
  path.AddLineToPoint(base, kSide - 5.5);
  path.AddLineToPoint(base, kSide - 2);
  path.CloseSubpath();
  gc.FillPath(path);
}

void Refresh(wxGraphicsContext& gc) {
  constexpr double kCentre = kSide / 2.0;
  constexpr double kRadius = 5;
  gc.SetPen(wxPen(kOn, 2));
  wxGraphicsPath ring = gc.CreatePath();
  // The ring is an open arc between 0.5 and 5.5 radians, stroked with a 2-pixel pen in the "on"
  // colour, not filled.
  ring.AddArc(kCentre, kCentre, kRadius, 0.5, 5.5, true);
  gc.StrokePath(ring);
  wxGraphicsPath head = gc.CreatePath();
  // The arrowhead is a small triangle at the right edge (x 10..15, y 3..8), filled with the brush
  // NavigationIcon set.
  head.MoveToPoint(kSide - 1, 3);
  head.AddLineToPoint(kSide - 1, 8);
  head.AddLineToPoint(kSide - 6, 8);
  head.CloseSubpath();
  gc.SetPen(*wxTRANSPARENT_PEN);
  gc.FillPath(head);
}

} // namespace

wxBitmap NavigationIcon(int id) {
  // Only ids 172..176 draw anything.
  if (id < kIconRefresh || id > kIconBackOff)
    return wxBitmap();
  wxImage image(kSide, kSide);
  image.InitAlpha();
  // Every pixel is made fully transparent first, so only the drawn shapes show in the bitmap.
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x)
      image.SetAlpha(x, y, wxIMAGE_ALPHA_TRANSPARENT);
  std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(image));
  if (!gc)
    return wxBitmap();
  // Back, forward and refresh are drawn blue; the two "Off" ids are drawn grey.
  const bool on = id == kIconBack || id == kIconForward || id == kIconRefresh;
  gc->SetBrush(wxBrush(on ? kOn : kOff));
  gc->SetPen(*wxTRANSPARENT_PEN);
  if (id == kIconRefresh)
    Refresh(*gc);
  else
    Arrow(*gc, id == kIconBack || id == kIconBackOff);
  // The bitmap must be built only after this reset, or the shapes would be missing from it.
  gc.reset(); // draws into the image
  return wxBitmap(image);
}

} // namespace ui
