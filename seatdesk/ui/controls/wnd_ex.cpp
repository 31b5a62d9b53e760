// Cursor polling for hover effects.
#include "controls/wnd_ex.h"

#include <algorithm>

#include <wx/utils.h>

namespace {
// A timer of 0 ms would spin; the platform's own timers never ran faster.
constexpr int kMinPollMs = 10;
} // namespace

CWndEx::CWndEx(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style) {
  Create(parent, id, pos, size, style);
}

bool CWndEx::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style) {
  if (!wxWindow::Create(parent, id, pos, size, style))
    return false;
  Bind(wxEVT_MOTION, &CWndEx::OnMotion, this);
  Bind(wxEVT_TIMER, &CWndEx::OnLeaveTimer, this, kTimerLeave);
  return true;
}

void CWndEx::OnMotion(wxMouseEvent& event) {
  if (!m_tracking) {
    m_tracking = 1;
    m_leaveTimer.Start(std::max(m_pollIntervalMs, kMinPollMs));
  }
  event.Skip();
}

int CWndEx::PollFlagNow() const {
  if (HasCapture())
    return kCaptured;
  const wxPoint mouse = wxGetMousePosition();
  if (!GetScreenRect().Contains(mouse))
    return kOutside;
  const wxWindow* under = wxFindWindowAtPoint(mouse);
  if (under == this)
    return kOverSelf;
  for (const wxWindow* w = under ? under->GetParent() : nullptr; w; w = w->GetParent())
    if (w == this)
      return kOverChild;
  return kOverOther;
}

void CWndEx::OnLeaveTimer(wxTimerEvent&) {
  const int flag = PollFlagNow();
  if (flag == kOutside)
    m_leaveTimer.Stop();
  // A move after this report starts a new run.
  m_tracking = 0;
  OnMouseLeave(flag);
}

void CWndEx::OnMouseLeave(int) {}
