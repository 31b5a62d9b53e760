// CViewMain: what fills the main frame after a login, 826 x 564 pixels: the
// status page, through which the call bar, navigation bar and web pages
// come. Built anew for every login.
#pragma once

#include <wx/panel.h>
#include <wx/timer.h>

class CPageBase;

class CViewMain : public wxPanel {
public:
  static constexpr int kWidth = 826;
  static constexpr int kHeight = 564;
  static constexpr int kMainPageTemplate = 105;
  static constexpr int TIMER_USB_MANAGER = 2000;

  explicit CViewMain(wxWindow* frame);

  // Creates the status page over the whole view.
  void OnInitialUpdate();
  CPageBase* GetMainPage() const { return m_page; }

private:
  CPageBase* CreateMainPage();
  void OnSize(wxSizeEvent& event);
  void OnUsbManagerTimer(wxTimerEvent& event);

  CPageBase* m_page = nullptr;
  // Nothing starts it: handsets are served only when something does.
  wxTimer m_usbTimer;
};
