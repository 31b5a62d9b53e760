// The strip-painted button.
#include "controls/as_button.h"

#include <wx/dcmemory.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include "common/art.h"
#include "controls/available_font.h"
#include "controls/memory_dc.h"
#include "controls/parent_background.h"

// The text colour starts as the system's button text colour; the margins start at the defaults
// declared with them.
CASButton::CASButton() : m_textColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT)) {}

CASButton::CASButton(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos, const wxSize& size,
                     int buttonType)
    : CASButton() {
  // CButtonEx::Create calls OnSubclassed, which here takes the parent's font before the first
  // paint.
  Create(parent, id, label, pos, size, buttonType);
}

int CASButton::SetBitmaps(int id, int frameCount, int top, int bottom, int left, int right) {
  // The margins are stored before the art is checked, so a failing call still changes them.
  m_marginTop = top;
  m_marginBottom = bottom;
  m_marginLeft = left;
  m_marginRight = right;
  const wxBitmap strip = res::LoadBitmapResource(id);
  if (!strip.IsOk() || frameCount <= 0)
    return 0;
  SetOwnerDraw();
  // Every one of the five slots is refilled; slots the strip has no frame for become empty. For
  // example, a strip of 225 pixels cut into 3 gives 75-pixel frames, and frame 3 would need 300
  // pixels, so slots 3 and 4 stay null.
  for (int i = 0; i < kFrames; ++i)
    m_frames[i] = SliceFrame(strip, i, frameCount);
  Refresh();
  return 1;
}

std::unique_ptr<CBitmapEx> CASButton::SliceFrame(const wxBitmap& strip, int i, int n) {
  const int width = strip.GetWidth() / n;
  const int height = strip.GetHeight();
  // A strip with fewer frames than asked for leaves the missing ones uncut.
  if (width <= 0 || height <= 0 || (i + 1) * width > strip.GetWidth())
    return nullptr;
  return std::make_unique<CBitmapEx>(strip.GetSubBitmap(wxRect(i * width, 0, width, height)));
}

// Right and bottom are exclusive edges; an empty or out-of-range frame draws nothing.
void CASButton::DrawFrame(wxDC& dc, int left, int top, int right, int bottom, int frame) {
  if (!HasFrame(frame))
    return;
  DrawNineSlice(dc, *m_frames[frame], left, top, right, bottom);
}

// With the default margins (top 9, bottom 8, left 8, right 17), a 45 x 22 frame drawn over 100 x
// 30 has a 20 x 5 centre stretched to 75 x 13; a button narrower than left plus right gives a
// negative centre width, and the stretched parts then draw nothing.
void CASButton::DrawNineSlice(wxDC& dc, CBitmapEx& frame, int left, int top, int right, int bottom) {
  const wxColour key = res::KeyColour();
  const int W = frame.GetWidth(), H = frame.GetHeight();
  const int t = m_marginTop, b = m_marginBottom, l = m_marginLeft, r = m_marginRight;
  const int w = right - left, h = bottom - top;
  const int cw = w - l - r, ch = h - t - b;
  const int scw = W - l - r, sch = H - t - b;
  // Corners unscaled.
  frame.DrawTransparent(&dc, left, top, l, t, key, 0, 0);
  frame.DrawTransparent(&dc, right - r, top, r, t, key, W - r, 0);
  frame.DrawTransparent(&dc, left, bottom - b, l, b, key, 0, H - b);
  frame.DrawTransparent(&dc, right - r, bottom - b, r, b, key, W - r, H - b);
  // Edges stretched along, the centre both ways.
  frame.DrawTransparentStretched(&dc, left + l, top, cw, t, key, l, 0, scw, t);
  frame.DrawTransparentStretched(&dc, left + l, bottom - b, cw, b, key, l, H - b, scw, b);
  frame.DrawTransparentStretched(&dc, left, top + t, l, ch, key, 0, t, l, sch);
  frame.DrawTransparentStretched(&dc, right - r, top + t, r, ch, key, W - r, t, r, sch);
  frame.DrawTransparentStretched(&dc, left + l, top + t, cw, ch, key, l, t, scw, sch);
}

int CASButton::ChooseFrame(wxDC& dc, const wxRect& rect, int itemState) {
  int frame = kFrameNormal;
  const wxWindow* parent = GetParent();
  // Hover is worked out from the live cursor position against the button's rectangle in the
  // parent's coordinates, not from the base class's hover flag.
  const bool hover = parent && GetRect().Contains(parent->ScreenToClient(wxGetMousePosition()));
  if (itemState & kStateSelected)
    frame = kFramePressed;
  else if (itemState & kStateDisabled)
    frame = kFrameDisabled;
  else if (hover)
    frame = kFrameHover;
  else if (ButtonType() != kTypePush)
    frame = kFrameDefault;
  // wxRect's right and bottom are inclusive, so one is added to make the exclusive edges DrawFrame
  // expects.
  DrawFrame(dc, rect.GetLeft(), rect.GetTop(), rect.GetRight() + 1, rect.GetBottom() + 1, frame);
  return frame;
}

void CASButton::DrawItem(wxDC& dc, const wxRect& rect, int itemState) {
  CMemoryDC buffer(dc, wxRect(0, 0, rect.width, rect.height), true);
  // The parent's background goes down first so that keyed pixels of the frame show it.
  DrawParentBackground(this, buffer);
  ChooseFrame(buffer, rect, itemState);
  const wxString text = GetLabel();
  // An empty label leaves the frame alone on the button.
  if (text.empty())
    return;
  buffer.SetBackgroundMode(wxTRANSPARENT);
  // The font copied by AdoptParentFont wins; the window's own font is used only while that copy is
  // not valid.
  buffer.SetFont(m_font.IsOk() ? m_font : GetFont());
  buffer.SetTextForeground((itemState & kStateDisabled) ? wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT)
                                                        : m_textColour);
  wxRect textRect = rect;
  // A pressed label shifts one pixel right and down, matching the pressed frame.
  if (itemState & kStateSelected)
    textRect.Offset(1, 1);
  buffer.DrawLabel(text, textRect, wxALIGN_CENTER);
}

void CASButton::AdoptParentFont() {
  m_font = CAvailableFont::FontOf(GetParent());
  Refresh();
}
