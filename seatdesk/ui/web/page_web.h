// CPageWeb: the main view's web pages, one CWeb per tab of a TabCtrl. It
// acts on the web commands of the request queue (open, re-use, refresh and
// close tabs; a page's close command), shows the selected tab's page, posts
// EVT_NAVBAR_UPDATE to its listeners and tells the agent when the first tab
// has loaded. Its decisions are WebTabHost's; queue and page notices are
// taken out of their pass and handled from the event loop. GUI thread only.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <wx/event.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include "common/page_base.h"
#include "web/web_tab_host.h"
#include "web/web_tab_site.h"

class TabCtrl;
class PageWebHandle;
namespace cmd {
class ICmd;
}

// To the listeners: GetInt() back available (0/1), GetExtraLong() forward
// available (0/1) of the shown page.
wxDECLARE_EVENT(EVT_NAVBAR_UPDATE, wxCommandEvent);

class CPageWeb : public CPageBase, private IWebTabSite {
public:
  static constexpr int kTemplateId = 115;
  static constexpr int kAskAgainMs = 50;

  CPageWeb();
  ~CPageWeb() override;

  // At rect under parent; watches the process's queues.
  bool Create(wxWindow* parent, const wxRect& rect);
  // Registration order kept; a window already listed is not listed twice.
  void AddListener(wxWindow* listener);

  TabCtrl* GetTabCtrl() const { return m_tabs; }
  const WebTabHost& Host() const { return m_host; }
  // Null for an index without a tab.
  std::shared_ptr<IWebPage> PageAt(int index) const { return m_host.PageAt(index); }

private:
  friend class PageWebHandle;
  void OnRequest(const std::shared_ptr<cmd::ICmd>& command);
  void OnWebState(const std::string& key, int event, bool downloadFirstLoad);
  void OnTabSelect(wxCommandEvent& event);
  void OnTabClose(wxCommandEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnAskAgain(wxTimerEvent& event);
  wxRect PageRect() const;

  // IWebTabSite
  std::shared_ptr<IWebPage> CreatePage(const std::string& name) override;
  bool CreateView(IWebPage& page, const std::string& url) override;
  void AddTab(const std::string& caption) override;
  void SetTabText(int index, const std::string& caption) override;
  void RemoveTab(int index) override;
  void SelectTab(int index) override;
  void NotifyNavListeners(bool back, bool forward) override;
  void HomeLoaded() override;
  void AskCloseLater(const std::string& key) override;

  std::shared_ptr<PageWebHandle> m_handle;
  WebTabHost m_host{*this};
  TabCtrl* m_tabs = nullptr;
  std::vector<wxWeakRef<wxWindow>> m_listeners;
  std::vector<std::string> m_askAgain;
  wxTimer m_askTimer{this};
};
