// TabCtrl: the strip of tabs above the web pages, one window that draws the
// TabStripModel with the tab art (nine-sliced frames), a close button on the
// selected tab other than the first, and scroll buttons at both ends while
// the row is wider than the strip (held down, they scroll every 100 ms). It
// posts EVT_TAB_SELECT (a tab was clicked; GetInt() the index) and
// EVT_TAB_CLOSE (the close button; GetInt() the index) to its parent.
#pragma once

#include <vector>

#include <wx/event.h>
#include <wx/timer.h>
#include <wx/window.h>

#include "web/tab_strip_model.h"

class CASButton;

wxDECLARE_EVENT(EVT_TAB_SELECT, wxCommandEvent);
wxDECLARE_EVENT(EVT_TAB_CLOSE, wxCommandEvent);

class TabCtrl : public wxWindow {
public:
  static constexpr int kIdScrollLeft = 1000;
  static constexpr int kIdScrollRight = 1001;
  static constexpr int kTimerScroll = 1;
  static constexpr int kScrollIntervalMs = 100;
  static constexpr const char* kWindowText = "tabCtrl";

  TabCtrl() = default;
  // Across rect (the strip's height is the model's).
  bool Create(wxWindow* parent, const wxRect& rect);

  int AddTab(const wxString& caption);
  void SetTabText(int index, const wxString& caption);
  void RemoveTab(int index);
  // Moves the selection; tellParent posts EVT_TAB_SELECT as a click would.
  void Select(int index, bool tellParent);

  const TabStripModel& Model() const { return m_model; }
  wxString GetTabText(int index) const;
  // Where tab index lies in this window; empty for a bad index.
  wxRect TabRect(int index) const;
  wxRect CloseButtonRect(int index) const;
  CASButton* ScrollButton(int id) const { return id == kIdScrollLeft ? m_scrollLeft : m_scrollRight; }

private:
  void OnPaint(wxPaintEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnLeave(wxMouseEvent& event);
  void OnScrollButton(wxCommandEvent& event);
  void OnScrollPress(wxMouseEvent& event);
  void OnScrollRelease(wxMouseEvent& event);
  void OnScrollTimer(wxTimerEvent& event);
  void DrawTab(wxDC& dc, int index);
  int CaptionWidth(const wxString& caption) const;
  void Changed();
  void PostToParent(const wxEventType& type, int index);

  TabStripModel m_model;
  std::vector<wxString> m_captions;
  CASButton* m_scrollLeft = nullptr;
  CASButton* m_scrollRight = nullptr;
  // Hidden: they only lend their frames to the drawing of tabs and close buttons.
  CASButton* m_tabArt = nullptr;
  CASButton* m_closeArt = nullptr;
  int m_hover = -1;
  bool m_hoverClose = false;
  int m_pressed = -1;
  bool m_pressedClose = false;
  int m_scrollDirection = 0;
  wxTimer m_scrollTimer{this, kTimerScroll};
};
