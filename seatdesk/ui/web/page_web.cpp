// The web pages page.
#include "web/page_web.h"

#include <algorithm>

#include <wx/webview.h>

#include "cmd/cmd.h"
#include "cmd/request_queue.h"
#include "cmd/response_queue.h"
#include "cmd/web_ctrl_msg.h"
#include "cmd/web_msg.h"
#include "env/env.h"
#include "observer/observable.h"
#include "observer/observer.h"
#include "user/user.h"
#include "web/tab_ctrl.h"
#include "web/web.h"

// Sent to each listener with GetInt 1 when back is possible and GetExtraLong 1 when forward is
// possible, 0 otherwise.
wxDEFINE_EVENT(EVT_NAVBAR_UPDATE, wxCommandEvent);

// Follows the queues and the pages for CPageWeb: it only hands what it sees
// to the page's event loop, never acting inside a queue's pass.
class PageWebHandle : public corvane::IObserver {
public:
  // Held as a wxWeakRef, which turns null when the page is destroyed, so a late notification does
  // nothing.
  explicit PageWebHandle(CPageWeb* page) : m_page(page) {}

  void OnUpdate(corvane::IObservable* source) override {
    CPageWeb* page = m_page.get();
    if (!page)
      return;
    // Of the fetched commands only web and web-control messages are passed on, each in its own
    // queued call.
    if (auto* requests = dynamic_cast<cmd::IRequestQueue*>(source)) {
      std::vector<std::shared_ptr<cmd::ICmd>> commands;
      requests->Fetch(commands);
      for (const auto& command : commands) {
        if (std::dynamic_pointer_cast<cmd::IWebMsg>(command) || std::dynamic_pointer_cast<cmd::IWebCtrlMsg>(command))
          page->CallAfter([page, command] { page->OnRequest(command); });
      }
      return;
    }
    // The page's key and what it reported, read now: by the time the loop
    // gets to it the page may have reported again, or gone.
    // (A call queued on the page goes with it, so page is alive when it runs.)
    if (auto* web = dynamic_cast<CWeb*>(source)) {
      // Captured by value at notification time, so OnWebState sees this report's values even if
      // the page reports again before the call runs.
      page->CallAfter([page, key = web->GetKey(), event = web->GetWebEvent(), first = web->IsDownloadFirstLoad()] {
        page->OnWebState(key, event, first);
      });
    }
  }

private:
  wxWeakRef<CPageWeb> m_page;
};

CPageWeb::CPageWeb() = default;

// The timer is stopped first so no OnAskAgain can run on a page being torn down.
CPageWeb::~CPageWeb() {
  m_askTimer.Stop();
  m_host.Clear();
}

// The page is made at zero size and then given rect; the handle is attached to the response and
// request queues, skipping any that is absent or not observable.
bool CPageWeb::Create(wxWindow* parent, const wxRect& rect) {
  if (!CPageBase::Create(kTemplateId, parent, wxSize(0, 0)))
    return false;
  SetSize(rect);
  m_handle = std::make_shared<PageWebHandle>(this);
  for (auto* queue : {dynamic_cast<corvane::IObservable*>(qel::env::g_responseQueue.get()),
                      dynamic_cast<corvane::IObservable*>(qel::env::g_requestQueue.get())}) {
    if (queue)
      queue->Attach(m_handle);
  }
  m_tabs = new TabCtrl;
  // The tab strip spans the top kHeight pixels; PageRect puts every view below it.
  m_tabs->Create(this, wxRect(0, 0, rect.width, TabStripModel::kHeight));
  Bind(EVT_TAB_SELECT, &CPageWeb::OnTabSelect, this);
  Bind(EVT_TAB_CLOSE, &CPageWeb::OnTabClose, this);
  Bind(wxEVT_SIZE, &CPageWeb::OnSize, this);
  Bind(wxEVT_TIMER, &CPageWeb::OnAskAgain, this, m_askTimer.GetId());
  return true;
}

// Null listeners are ignored and a listener already in the list is not added again.
void CPageWeb::AddListener(wxWindow* listener) {
  if (!listener)
    return;
  const bool listed = std::any_of(m_listeners.begin(), m_listeners.end(),
                                  [&](const wxWeakRef<wxWindow>& w) { return w.get() == listener; });
  if (!listed)
    m_listeners.emplace_back(listener);
}

void CPageWeb::OnRequest(const std::shared_ptr<cmd::ICmd>& command) { m_host.HandleRequest(command); }

void CPageWeb::OnWebState(const std::string& key, int event, bool downloadFirstLoad) {
  m_host.OnWebState(key, event, downloadFirstLoad);
}

void CPageWeb::OnTabSelect(wxCommandEvent&) { m_host.OnTabSelect(m_tabs->Model().Selected()); }

void CPageWeb::OnTabClose(wxCommandEvent&) { m_host.OnTabClose(); }

// The list is swapped out before closing, so a key queued again during ClosePage waits for the
// next timer run instead of joining this pass.
void CPageWeb::OnAskAgain(wxTimerEvent&) {
  std::vector<std::string> keys;
  keys.swap(m_askAgain);
  for (const auto& key : keys)
    m_host.ClosePage(key, false);
}

// A client area shorter than the strip gives a height of 0 rather than a negative one.
wxRect CPageWeb::PageRect() const {
  const wxSize client = GetClientSize();
  return {0, TabStripModel::kHeight, client.GetWidth(), std::max(0, client.GetHeight() - TabStripModel::kHeight)};
}

void CPageWeb::OnSize(wxSizeEvent& event) {
  event.Skip();
  // Size events can come before Create has made the strip.
  if (!m_tabs)
    return;
  const wxSize client = GetClientSize();
  m_tabs->SetSize(client.GetWidth(), TabStripModel::kHeight);
  for (int i = 0; i < m_host.Count(); ++i) {
    const auto web = std::dynamic_pointer_cast<CWeb>(m_host.PageAt(i));
    if (!web || !web->GetView())
      continue;
    const wxPoint at = web->GetView()->GetPosition();
    // Each view keeps its position and stretches to the client's right and bottom edges: a view at
    // (0, 30) in an 800 by 600 client becomes 800 by 570.
    web->GetView()->SetSize(std::max(0, client.GetWidth() - at.x), std::max(0, client.GetHeight() - at.y));
  }
}

std::shared_ptr<IWebPage> CPageWeb::CreatePage(const std::string& name) {
  auto web = std::make_shared<CWeb>(qel::env::g_requestQueue);
  web->SetName(name);
  // Attached to the handle so its state reports reach OnWebState through the event loop.
  web->Attach(m_handle);
  return web;
}

bool CPageWeb::CreateView(IWebPage& page, const std::string& url) {
  auto* web = dynamic_cast<CWeb*>(&page);
  // False when the page is not a CWeb or its view could not be made.
  return web && web->Create(wxID_ANY, this, PageRect(), url);
}

void CPageWeb::AddTab(const std::string& caption) { m_tabs->AddTab(wxString::FromUTF8(caption)); }

void CPageWeb::SetTabText(int index, const std::string& caption) {
  m_tabs->SetTabText(index, wxString::FromUTF8(caption));
}

void CPageWeb::RemoveTab(int index) { m_tabs->RemoveTab(index); }

void CPageWeb::SelectTab(int index) { m_tabs->Select(index, false); }

void CPageWeb::NotifyNavListeners(bool back, bool forward) {
  // Listeners that have been destroyed are skipped; each live one gets its own queued event
  // carrying this page's id.
  for (const auto& listener : m_listeners) {
    if (!listener)
      continue;
    auto* event = new wxCommandEvent(EVT_NAVBAR_UPDATE, GetId());
    event->SetInt(back ? 1 : 0);
    event->SetExtraLong(forward ? 1 : 0);
    wxQueueEvent(listener.get(), event);
  }
}

// Without a current user nothing happens; otherwise the ready stage is set and, when the user is
// observable, its observers are told.
void CPageWeb::HomeLoaded() {
  const auto& user = qel::env::g_currentUser;
  if (!user)
    return;
  user->SetReadyStage(qel::user::IUser::e_homePageLoaded);
  if (auto* observable = dynamic_cast<corvane::IObservable*>(user.get()))
    observable->Notify();
}

// The one-shot timer is started only when idle, so keys queued within kAskAgainMs are all closed
// in one OnAskAgain run.
void CPageWeb::AskCloseLater(const std::string& key) {
  m_askAgain.push_back(key);
  if (!m_askTimer.IsRunning())
    m_askTimer.StartOnce(kAskAgainMs);
}
