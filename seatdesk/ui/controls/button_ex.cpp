// The hover-aware push button.
#include "controls/button_ex.h"

#include <wx/dcbuffer.h>
#include <wx/renderer.h>
#include <wx/settings.h>
#include <wx/utils.h>

namespace {
// Space on each side of the label for the best size: text of 40 x 16 gives a 64 x 32 client area.
constexpr int kLabelPaddingX = 12;
constexpr int kLabelPaddingY = 8;
} // namespace

CButtonEx::CButtonEx(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos, const wxSize& size,
                     int buttonType) {
  Create(parent, id, label, pos, size, buttonType);
}

bool CButtonEx::Create(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos,
                       const wxSize& size, int buttonType) {
  // Drawn whole by us: no erase, so nothing flickers between two paints.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  if (!wxControl::Create(parent, id, pos, size, wxBORDER_NONE))
    return false;
  SetLabel(label);
  SetCursor(m_handCursor);
  // m_buttonType is set only after this, so an override that reads ButtonType still sees the
  // previous value (kTypePush on a new button).
  OnSubclassed();
  m_buttonType = buttonType;
  Bind(wxEVT_PAINT, &CButtonEx::OnPaint, this);
  Bind(wxEVT_MOTION, &CButtonEx::OnMotion, this);
  Bind(wxEVT_LEFT_DOWN, &CButtonEx::OnLeftDown, this);
  Bind(wxEVT_LEFT_UP, &CButtonEx::OnLeftUp, this);
  Bind(wxEVT_LEFT_DCLICK, &CButtonEx::OnLeftDClick, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &CButtonEx::OnCaptureLost, this);
  // Bound by the id m_leaveTimer was built with, so only that timer reaches OnLeaveTimer.
  Bind(wxEVT_TIMER, &CButtonEx::OnLeaveTimer, this, kTimerButtonLeave);
  if (size == wxDefaultSize)
    SetInitialSize(size);
  return true;
}

wxSize CButtonEx::DoGetBestClientSize() const {
  const wxSize text = GetTextExtent(GetLabel());
  return wxSize(text.x + 2 * kLabelPaddingX, text.y + 2 * kLabelPaddingY);
}

// Hover is not part of the state; the native path adds it from m_hovering, and CASButton tests the
// cursor itself.
int CButtonEx::ItemState() const {
  int state = 0;
  if (m_pressed)
    state |= kStateSelected;
  if (!IsEnabled())
    state |= kStateDisabled;
  if (HasFocus())
    state |= kStateFocus;
  return state;
}

void CButtonEx::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxRect rect = GetClientRect();
  const int state = ItemState();
  // An owner-drawn button skips the native frame, background clear and label entirely.
  if (m_ownerDraw) {
    DrawItem(dc, rect, state);
    return;
  }
  int flags = 0;
  if (state & kStateSelected)
    flags |= wxCONTROL_PRESSED;
  if (state & kStateDisabled)
    flags |= wxCONTROL_DISABLED;
  if (m_hovering)
    flags |= wxCONTROL_CURRENT;
  if (m_buttonType == kTypeDefPush)
    flags |= wxCONTROL_ISDEFAULT;
  // The background is never erased (paint style), so it is cleared here to the parent's colour
  // before the native frame is drawn.
  dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
  dc.Clear();
  wxRendererNative::Get().DrawPushButton(this, dc, rect, flags);
  if (m_icon.IsOk()) {
    // Pressed moves it as a pressed label would.
    const wxPoint shift = (state & kStateSelected) ? wxPoint(1, 1) : wxPoint(0, 0);
    // Centred in the client area: a 16 x 16 icon on 24 x 24 goes at (4, 4), and at (5, 5) while
    // pressed.
    dc.DrawBitmap(m_icon, rect.GetPosition() + (rect.GetSize() - m_icon.GetSize()) / 2 + shift, true);
    return;
  }
  dc.SetFont(GetFont());
  dc.SetTextForeground(wxSystemSettings::GetColour(IsEnabled() ? wxSYS_COLOUR_BTNTEXT : wxSYS_COLOUR_GRAYTEXT));
  dc.DrawLabel(GetLabel(), rect, wxALIGN_CENTER);
}

void CButtonEx::SetIcon(const wxBitmap& icon) {
  m_icon = icon;
  Refresh();
}

void CButtonEx::DrawItem(wxDC&, const wxRect&, int) {}

void CButtonEx::OnMotion(wxMouseEvent& event) {
  // Hover begins on the first motion inside; leaving is noticed only by OnLeaveTimer polling every
  // kLeavePollMs.
  if (!m_hovering && GetClientRect().Contains(event.GetPosition())) {
    Refresh();
    m_hovering = 1;
    m_leaveTimer.Start(kLeavePollMs);
    OnHoverStart();
  }
  // During a press the mouse is captured, so moving out shows the button unpressed and moving back
  // presses it again; releasing outside then gives no click.
  if (m_tracking) {
    const bool inside = GetClientRect().Contains(event.GetPosition());
    if (inside != m_pressed) {
      m_pressed = inside;
      Refresh();
    }
  }
  event.Skip();
}

void CButtonEx::OnLeaveTimer(wxTimerEvent&) {
  // While the window under the cursor is still this button, polling goes on.
  if (wxFindWindowAtPoint(wxGetMousePosition()) == this)
    return;
  m_leaveTimer.Stop();
  MouseLeft();
}

void CButtonEx::MouseLeft() {
  // Guards against ending a hover twice, so OnHoverEnd runs once per hover.
  if (!m_hovering)
    return;
  OnHoverEnd();
  m_hovering = 0;
  Refresh();
}

void CButtonEx::Press() {
  // A disabled button starts no press, so it never captures the mouse or sends a click.
  if (!IsEnabled())
    return;
  m_pressed = true;
  m_tracking = true;
  // Capture lets the release reach OnLeftUp even when it happens outside the button.
  if (!HasCapture())
    CaptureMouse();
  Refresh();
}

void CButtonEx::OnLeftDown(wxMouseEvent& event) {
  Press();
  event.Skip();
}

// A double click presses a second time. Where the toolkit also reports the
// second press as a button-down, that press is already under way.
void CButtonEx::OnLeftDClick(wxMouseEvent& event) {
  if (!m_tracking)
    Press();
  event.Skip();
}

void CButtonEx::OnLeftUp(wxMouseEvent& event) {
  // A release with no press begun here is passed on untouched.
  if (!m_tracking) {
    event.Skip();
    return;
  }
  // Only a release while still pressed, which means inside the button, counts as a click.
  const bool click = m_pressed;
  m_tracking = false;
  m_pressed = false;
  if (HasCapture())
    ReleaseMouse();
  Refresh();
  if (click) {
    wxCommandEvent clicked(wxEVT_BUTTON, GetId());
    clicked.SetEventObject(this);
    // Sent through the button's own handlers; as a command event it then travels on to the
    // parents.
    HandleWindowEvent(clicked);
  }
  event.Skip();
}

void CButtonEx::OnCaptureLost(wxMouseCaptureLostEvent&) {
  // Losing capture ends the press with no click.
  m_tracking = false;
  m_pressed = false;
  Refresh();
}
