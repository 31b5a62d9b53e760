// CPageMain: the page that fills the main view. The call bar, the
// navigation bar and the web pages one under the other, and a status bar at
// the bottom edge with the agent number, the calls in and out, the time
// online and the version. Its texts and clock rules are StatusPageLogic's.
// GUI thread only.
#pragma once

#include <memory>

#include <wx/timer.h>

#include "common/page_base.h"
#include "pages/status_page_logic.h"

class CPageNavigation;
class CPageToolBar;
class CPageWeb;
class wxStatusBar;

class CPageMain : public CPageBase {
public:
  static constexpr int kTemplateId = 105;
  static constexpr int TIMER_ONLINE_CLOCK = 1000;
  static constexpr int kOnlineClockMs = 1000;
  static constexpr int kNavigationHeight = 32;
  // What the web pages leave to the bars above and below them.
  static constexpr int kWebHeightReserve = 114;

  class PageMainHandle;

  CPageMain();
  ~CPageMain() override;

  // Creates the page and its three pages in parent; the services of
  // qel::env must be built and an agent logged in. Asks the web pages for
  // the home page.
  bool Create(wxWindow* parent);

  CPageToolBar* GetToolBar() const { return m_toolBar; }
  CPageNavigation* GetNavigation() const { return m_navigation; }
  CPageWeb* GetWebPages() const { return m_web; }
  wxStatusBar* GetStatusBar() const { return m_statusBar; }
  bool IsOnlineClockRunning() const { return m_onlineClock.IsRunning(); }

private:
  void OnInitDialog();
  void CreateStatusBar();
  void PostHomePage();
  void OnSize(wxSizeEvent& event);
  void OnUserState(int presence);
  void OnTimer(wxTimerEvent& event);
  void SetPart(int part, const std::string& utf8);

  std::shared_ptr<PageMainHandle> m_handle;
  CPageNavigation* m_navigation = nullptr;
  CPageWeb* m_web = nullptr;
  CPageToolBar* m_toolBar = nullptr;
  wxStatusBar* m_statusBar = nullptr;
  ui::StatusPageLogic m_logic;
  wxTimer m_onlineClock{this, TIMER_ONLINE_CLOCK};
};
