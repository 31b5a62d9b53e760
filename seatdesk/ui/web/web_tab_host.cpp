// The web pages' tab decisions.
#include "web/web_tab_host.h"

#include "cmd/cmd.h"
#include "cmd/web_ctrl_msg.h"
#include "cmd/web_msg.h"
#include "runtime/trace.h"
#include "web/web_tab_site.h"

namespace {
// Turns the request queue's web commands and the tab strip's events into opening, re-using,
// selecting and closing web pages, working on the strip and on page creation through IWebTabSite.
// Pages live in m_pages by key, m_order lists the keys by tab position, and each page also stores
// its own tab index, which FindTab reads; every add and remove has to keep these three in step.
// m_selected follows the strip's selection, while m_shownKey names the page actually shown, so
// OnTabSelect can hide the previous page by key. Closing may ask the page first; because asking
// runs other events, the tab's index is looked up again afterwards.
constexpr const char* kModule = "pageweb";
} // namespace

WebTabHost::WebTabHost(IWebTabSite& site) : m_site(site) {}

void WebTabHost::HandleRequest(const std::shared_ptr<cmd::ICmd>& command) {
  // Web messages of the command kind carry text addressed to a tab; every other kind opens or
  // re-uses one. Control messages pass index -1, so they act on the selected tab.
  if (const auto web = std::dynamic_pointer_cast<cmd::IWebMsg>(command)) {
    if (web->GetKind() == cmd::IWebMsg::e_command)
      ApplyCommandText(web->GetSource(), web->GetText());
    else
      OpenWebTab(web->GetKind(), web->GetText(), web->GetTarget());
    return;
  }
  if (const auto ctrl = std::dynamic_pointer_cast<cmd::IWebCtrlMsg>(command))
    OnWebCtrl(-1, ctrl->GetOp());
}

void WebTabHost::ApplyCommandText(const std::string& source, const std::string& text) {
  std::string rest = text;
  // Only the prefix is cut out and the text around it stays: "cmd=close" leaves "close" and closes
  // the tab, while "x cmd=close" leaves "x close" and does nothing.
  const auto at = rest.find(kCommandPrefix);
  if (at == std::string::npos)
    return;
  rest.erase(at, std::char_traits<char>::length(kCommandPrefix));
  // The sender's own tab, found by its key: it may have moved since it spoke.
  if (rest == kCloseCommand)
    ClosePage(source, true);
}

void WebTabHost::OpenWebTab(int kind, const std::string& address, const std::string& target) {
  // "_blank" always makes a new tab. An empty target re-uses the tab whose home URL equals the
  // address, and any other target re-uses the tab of the page with that name; with no match, a new
  // tab is made.
  if (target != kBlankTarget) {
    for (int i = 0; i < Count(); ++i) {
      const auto& page = m_pages.at(m_order[i]);
      if (target.empty() ? page->GetHomeUrl() != address : page->GetName() != target)
        continue;
      // A named tab is selected in both the strip and m_selected before the page is touched. Open
      // navigates unconditionally here, and OnTabSelect returns early if the page is already
      // shown.
      if (!target.empty()) {
        m_site.SelectTab(i);
        m_selected = i;
        if (kind == cmd::IWebMsg::e_home)
          page->Refresh();
        else if (kind == cmd::IWebMsg::e_open)
          page->Navigate(address, IWebPage::kNavDefault);
        OnTabSelect(i);
        return;
      }
      // A tab matched by home URL navigates on open only when IsNavigationOk is false, and is
      // re-selected only if it is not the selected tab already.
      if (kind == cmd::IWebMsg::e_home)
        page->Refresh();
      else if (kind == cmd::IWebMsg::e_open && !page->IsNavigationOk())
        page->Navigate(address, IWebPage::kNavDefault);
      if (i != m_selected)
        SelectAndShow(i);
      return;
    }
  }

  // Entered with its tab before its view is made: whatever comes while the
  // view loads finds the page.
  const auto page = m_site.CreatePage(target);
  const std::string key = page->GetKey();
  m_pages[key] = page;
  m_site.AddTab(kConnectingCaption);
  // The index is set before push_back, so it equals the new position: with two tabs, the page gets
  // 2 and m_order[2] holds its key.
  page->SetTabIndex(Count());
  m_order.push_back(key);
  if (!m_site.CreateView(*page, address)) {
    PTRACE(1, kModule, "WARN\tCPageWeb no web view for " << address << ", no tab opened");
    // Undone in reverse order: the index is read before the map entry goes, since FindTab looks it
    // up there; the strip is then set back to the selected tab.
    const int index = FindTab(key);
    m_pages.erase(key);
    if (index >= 0) {
      m_order.erase(m_order.begin() + index);
      m_site.RemoveTab(index);
    }
    if (m_selected >= 0)
      m_site.SelectTab(m_selected);
    return;
  }
  page->Focus();
  SelectAndShow(FindTab(key));
}

void WebTabHost::SelectAndShow(int index) {
  m_site.SelectTab(index);
  OnTabSelect(index);
}

void WebTabHost::OnTabSelect(int index) {
  // -1 is accepted and means no tab: the shown page is hidden and nothing is shown.
  if (index < -1 || index >= Count())
    return;
  m_selected = index;
  // Re-selecting the shown tab only updates m_selected, so the page is neither hidden nor
  // refocused.
  if (index == Shown())
    return;
  if (const auto previous = m_pages.find(m_shownKey); previous != m_pages.end())
    previous->second->Show(false);
  m_shownKey.clear();
  if (index < 0)
    return;
  const auto& page = m_pages.at(m_order[index]);
  page->Show(true);
  page->Focus();
  m_shownKey = m_order[index];
  m_site.NotifyNavListeners(page->CanGoBack(), page->CanGoForward());
}

// Not forced, so the page is asked and may keep its tab.
void WebTabHost::OnTabClose() { CloseWebTab(-1, false); }

void WebTabHost::ClosePage(const std::string& key, bool forced) {
  const int index = FindTab(key);
  if (index >= 0)
    CloseWebTab(index, forced);
}

void WebTabHost::CloseWebTab(int index, bool forced) {
  // With no selection, m_selected is -1 and the range check below returns.
  if (index == -1)
    index = m_selected;
  if (index < 0 || index >= Count())
    return;
  const std::string key = m_order[index];
  if (!forced) {
    // Held here: the page may leave the map while it is being asked.
    const auto asked = m_pages.at(key);
    const auto answer = asked->AskClose();
    // Asking runs other events: the tab may have moved or gone meanwhile.
    index = FindTab(key);
    if (index < 0 || answer == IWebPage::e_refuse)
      return;
    // The site retries later through ClosePage with this key, so a tab that moved meanwhile is
    // still found.
    if (answer == IWebPage::e_askLater) {
      m_site.AskCloseLater(key);
      return;
    }
  }
  const auto page = m_pages.at(key);
  m_pages.erase(key);
  page->Destroy();
  m_site.RemoveTab(index);
  m_order.erase(m_order.begin() + index);
  // Keeps each page's stored index equal to its position: closing tab 1 of 4 turns indexes 2 and 3
  // into 1 and 2.
  for (const auto& [other, later] : m_pages) {
    if (later->GetTabIndex() > index)
      later->SetTabIndex(later->GetTabIndex() - 1);
  }
  if (m_shownKey == key)
    m_shownKey.clear();
  // The selection follows the closed tab: the new first tab, else the one
  // before it; a page still on show (a background tab was closed) is hidden
  // by OnTabSelect when another one comes.
  if (Count() == 0) {
    m_selected = -1;
    return;
  }
  const int next = index == 0 ? 0 : index - 1;
  m_site.SelectTab(next);
  OnTabSelect(next);
}

void WebTabHost::OnWebCtrl(int index, int op) {
  // Only close uses the index; back, forward and refresh act on the selected tab whatever index is
  // passed.
  if (op == cmd::IWebCtrlMsg::e_close) {
    CloseWebTab(index, true);
    return;
  }
  const auto page = PageAt(m_selected);
  if (!page)
    return;
  if (op == cmd::IWebCtrlMsg::e_back)
    page->GoBack();
  else if (op == cmd::IWebCtrlMsg::e_forward)
    page->GoForward();
  else if (op == cmd::IWebCtrlMsg::e_refresh)
    page->Refresh();
}

void WebTabHost::OnWebState(const std::string& key, int event, bool downloadFirstLoad) {
  const int index = FindTab(key);
  if (index < 0)
    return;
  const auto page = m_pages.at(key);
  switch (event) {
  case IWebPage::e_documentCompleted:
    // Only the first tab's completed load is reported as the home page; the fall-through then
    // captions the tab with the page title like a title change.
    if (index == 0)
      m_site.HomeLoaded();
    [[fallthrough]];
  case IWebPage::e_titleChanged:
    m_site.SetTabText(index, page->GetTitle());
    break;
  case IWebPage::e_download:
    // A tab opened for a download goes; a page that shows something stays.
    if (downloadFirstLoad)
      CloseWebTab(index, false);
    break;
  case IWebPage::e_navChanged:
    // Changes in background tabs are not reported; OnTabSelect reports a page's state when it is
    // shown.
    if (key == m_shownKey)
      m_site.NotifyNavListeners(page->CanGoBack(), page->CanGoForward());
    break;
  default:
    break;
  }
}

void WebTabHost::Clear() {
  // Makes no site call, so the strip's tabs are left as they are.
  for (auto& [key, page] : m_pages)
    page->Destroy();
  m_pages.clear();
  m_order.clear();
  m_selected = -1;
  m_shownKey.clear();
}

int WebTabHost::FindTab(const std::string& key) const {
  const auto it = m_pages.find(key);
  // The index comes from the page itself, not from a search of m_order.
  return it == m_pages.end() ? -1 : it->second->GetTabIndex();
}

std::shared_ptr<IWebPage> WebTabHost::PageAt(int index) const {
  if (index < 0 || index >= Count())
    return nullptr;
  return m_pages.at(m_order[index]);
}
