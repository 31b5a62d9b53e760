// WebTabHost: the decisions of the web pages page without its windows. It
// opens, re-uses, refreshes and closes tabs for the web commands of the
// request queue, keeps one page per tab (each page keeping its tab index),
// shows the selected one, and tells the navigation listeners and the agent
// what they follow. The page window
// (CPageWeb) defers every call here out of the queue's pass. GUI thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "web/web_page.h"

namespace cmd {
class ICmd;
}
class IWebTabSite;

class WebTabHost {
public:
  // UTF-8.
  static constexpr const char* kConnectingCaption = "\xE6\xAD\xA3\xE5\x9C\xA8\xE8\xBF\x9E\xE6\x8E\xA5..."; // 正在连接...
  static constexpr const char* kBlankTarget = "_blank";
  static constexpr const char* kCommandPrefix = "cmd=";
  static constexpr const char* kCloseCommand = "close";

  explicit WebTabHost(IWebTabSite& site);
  WebTabHost(const WebTabHost&) = delete;
  WebTabHost& operator=(const WebTabHost&) = delete;

  // One command of the request queue; other commands than web ones are ignored.
  void HandleRequest(const std::shared_ptr<cmd::ICmd>& command);

  // kind as a web message's: 1 open (navigate a re-used tab), 3 home (refresh
  // a re-used tab).
  void OpenWebTab(int kind, const std::string& address, const std::string& target);
  // index -1 is the selected tab; an index without a tab does nothing. Unless
  // forced the page is asked first and may keep its tab.
  void CloseWebTab(int index, bool forced);
  // The tab of the page with this key, if it is still there.
  void ClosePage(const std::string& key, bool forced);
  // op 1 back, 2 forward, 4 refresh the selected tab; 5 close tab index
  // (-1: the selected one) without asking.
  void OnWebCtrl(int index, int op);
  // The strip's selection moved to index: show its page.
  void OnTabSelect(int index);
  // The close button of the selected tab.
  void OnTabClose();
  // A page reported event; downloadFirstLoad tells whether a download was the
  // page's first load. A page no longer there is ignored.
  void OnWebState(const std::string& key, int event, bool downloadFirstLoad);
  // Takes every page away, without asking.
  void Clear();

  int Count() const { return static_cast<int>(m_order.size()); }
  int Selected() const { return m_selected; }
  // -1 when none.
  int Shown() const { return FindTab(m_shownKey); }
  // The page's own tab index; -1 when no tab holds the page.
  int FindTab(const std::string& key) const;
  // Null for an index without a tab.
  std::shared_ptr<IWebPage> PageAt(int index) const;

private:
  void SelectAndShow(int index);
  void ApplyCommandText(const std::string& source, const std::string& text);

  IWebTabSite& m_site;
  std::map<std::string, std::shared_ptr<IWebPage>> m_pages;
  // Position i holds the key of tab i, whose page keeps i as its tab index.
  std::vector<std::string> m_order;
  int m_selected = -1;
  // By key, so a tab closed before it cannot leave a page on show.
  std::string m_shownKey;
};
