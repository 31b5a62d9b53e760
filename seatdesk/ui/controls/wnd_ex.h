// CWndEx: a window that, once the mouse has moved over it, polls where the
// cursor is and reports it to the derived class until the cursor leaves the
// window's rectangle (links use it for their hover state).
#pragma once

#include <wx/timer.h>
#include <wx/window.h>

class CWndEx : public wxWindow {
public:
  // Where the cursor was at a poll.
  enum PollFlag : int {
    kOverSelf = 1,
    kOutside = 2,    // the last report of a run: polling stops
    kCaptured = 4,   // this window holds the mouse capture
    kOverChild = 8,
    kOverOther = 16, // another window or none
  };
  static constexpr int kTimerLeave = 1234;

  CWndEx() = default;
  CWndEx(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
         long style = 0);
  bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, long style = 0);

  // Set by a derived class before the first mouse move.
  void SetPollInterval(int ms) { m_pollIntervalMs = ms; }
  bool IsTracking() const { return m_tracking != 0; }
  bool IsPolling() const { return m_leaveTimer.IsRunning(); }

protected:
  // One call per poll, with the flag; the derived class decides.
  virtual void OnMouseLeave(int flag);

private:
  void OnMotion(wxMouseEvent& event);
  void OnLeaveTimer(wxTimerEvent& event);
  int PollFlagNow() const;

  int m_tracking = 0;
  int m_pollIntervalMs = 0;
  wxTimer m_leaveTimer{this, kTimerLeave};
};
