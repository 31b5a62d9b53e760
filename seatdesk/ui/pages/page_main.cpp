// The main page: its three pages laid out, the status bar and the online
// clock.
#include "pages/page_main.h"

#include <algorithm>

#include <wx/statusbr.h>
#include <wx/weakref.h>

#include "cmd/request_queue.h"
#include "cmd/web_msg.h"
#include "env/env.h"
#include "observer/observable.h"
#include "observer/observer.h"
#include "pages/call_counters.h"
#include "pages/page_navigation.h"
#include "pages/page_tool_bar.h"
#include "user/state.h"
#include "user/user.h"
#include "web/page_web.h"

namespace env = qel::env;

namespace {

const wxSize kTemplateUnits(320, 200);
const wxSize kWebInitialSize(826, 445);

} // namespace

// Finds the agent's presence and hands it to the page's own handler; the
// page may be gone by the time the queued call would run, so it is held
// weakly.
class CPageMain::PageMainHandle : public corvane::IObserver {
public:
  // Held as a wxWeakRef, so it reads as null once the page is destroyed.
  explicit PageMainHandle(CPageMain* page) : m_page(page) {}

  // Updates pass only from the current agent, matched by user id, and only when the source also
  // exposes a state. The presence is read at once, then handled later on the page's event loop
  // through CallAfter.
  void OnUpdate(corvane::IObservable* source) override {
    auto* user = dynamic_cast<qel::user::IUser*>(source);
    if (!user || !env::g_currentUser || user->GetUserID() != env::g_currentUser->GetUserID())
      return;
    auto* state = dynamic_cast<func::IState*>(source);
    CPageMain* page = m_page.get();
    if (!state || !page)
      return;
    // The weak reference is checked again when the queued call runs, because the page may have
    // been destroyed in between.
    page->CallAfter([weak = m_page, presence = state->GetState()] {
      if (weak)
        weak->OnUserState(presence);
    });
  }

private:
  wxWeakRef<CPageMain> m_page;
};

CPageMain::CPageMain() = default;

// The online clock is stopped before the page's members go.
CPageMain::~CPageMain() { m_onlineClock.Stop(); }

bool CPageMain::Create(wxWindow* parent) {
  if (!CPageBase::Create(kTemplateId, parent, kTemplateUnits))
    return false;
  // The handle must exist before OnInitDialog, which attaches it to the current agent.
  m_handle = std::make_shared<PageMainHandle>(this);
  Bind(wxEVT_SIZE, &CPageMain::OnSize, this);
  Bind(wxEVT_TIMER, &CPageMain::OnTimer, this, TIMER_ONLINE_CLOCK);
  OnInitDialog();
  return true;
}

void CPageMain::OnInitDialog() {
  // Presence updates arrive only when the current agent is observable; otherwise the status bar's
  // counters and online clock are never refreshed.
  if (auto observable = std::dynamic_pointer_cast<corvane::IObservable>(env::g_currentUser))
    observable->Attach(m_handle);

  // A child that fails to create is deleted and its pointer nulled, so OnSize and the later steps
  // skip it.
  m_toolBar = new CPageToolBar;
  if (!m_toolBar->Create(this)) {
    delete m_toolBar;
    m_toolBar = nullptr;
  }
  // The navigation bar starts just under the tool bar: a bar whose bottom is at 29 gives 30.
  // Without a tool bar it starts at 0.
  const int barBottom = m_toolBar ? m_toolBar->GetRect().GetBottom() + 1 : 0;

  m_navigation = new CPageNavigation;
  if (!m_navigation->Create(this)) {
    delete m_navigation;
    m_navigation = nullptr;
  } else {
    m_navigation->SetSize(wxRect(0, barBottom, kWebInitialSize.x, kNavigationHeight));
    m_navigation->Show();
  }

  const int webTop = barBottom + kNavigationHeight;
  m_web = new CPageWeb;
  if (!m_web->Create(this, wxRect(wxPoint(0, webTop), kWebInitialSize))) {
    delete m_web;
    m_web = nullptr;
  } else {
    m_web->Show();
    // The navigation bar is registered as the web page's listener only when both exist.
    if (m_navigation)
      m_web->AddListener(m_navigation);
  }

  CreateStatusBar();
  PostHomePage();
}

void CPageMain::CreateStatusBar() {
  // Any id will do: nothing looks the bar up by it.
  m_statusBar = new wxStatusBar(this, wxID_ANY, wxSTB_DEFAULT_STYLE & ~wxSTB_SIZEGRIP);
  // Each part's width is its right edge minus the previous edge. A negative edge stretches (-1).
  // For example, edges 100, 250, -1 give widths 100, 150, -1.
  const auto& edges = ui::StatusPageLogic::kPartRightEdges;
  int widths[ui::StatusPageLogic::kPartCount];
  int left = 0;
  for (int i = 0; i < ui::StatusPageLogic::kPartCount; ++i) {
    widths[i] = edges[i] < 0 ? -1 : edges[i] - left;
    left = edges[i];
  }
  m_statusBar->SetFieldsCount(ui::StatusPageLogic::kPartCount, widths);
  const auto texts = ui::StatusPageLogic::InitialTexts(env::g_agentNumber);
  for (int i = 0; i < ui::StatusPageLogic::kPartCount; ++i)
    SetPart(i, texts[i]);
  const int height = m_statusBar->GetSize().y;
  const wxSize client = GetClientSize();
  // The bar is pinned to the bottom of the client area at its own height.
  m_statusBar->SetSize(0, client.y - height, client.x, height);
}

// The home page opens through the request queue as an "open" web message carrying the home
// address; without a queue, nothing opens.
void CPageMain::PostHomePage() {
  if (!env::g_requestQueue)
    return;
  auto message = cmd::IWebMsg::New();
  message->SetKind(cmd::IWebMsg::e_open);
  message->SetText(env::g_homeUrl);
  env::g_requestQueue->Post(std::dynamic_pointer_cast<cmd::ICmd>(message));
}

void CPageMain::OnSize(wxSizeEvent& event) {
  // Skip lets the default size handling run as well.
  event.Skip();
  const wxSize size = event.GetSize();
  if (m_navigation)
    m_navigation->SetSize(wxSize(size.x, kNavigationHeight));
  if (m_web)
    m_web->SetSize(wxSize(size.x, std::max(0, size.y - kWebHeightReserve)));
  if (m_statusBar) {
    const int height = m_statusBar->GetSize().y;
    m_statusBar->SetSize(0, size.y - height, size.x, height);
  }
}

void CPageMain::OnUserState(int presence) {
  // Both call counters are refreshed on every presence change. The online clock is then armed or
  // stopped only when StatusPageLogic asks for it.
  SetPart(ui::StatusPageLogic::kPartInbound, ui::StatusPageLogic::InboundText(g_inboundCallCount));
  SetPart(ui::StatusPageLogic::kPartOutbound, ui::StatusPageLogic::OutboundText(g_outboundCallCount));
  switch (m_logic.OnPresence(presence)) {
  case ui::StatusPageLogic::ClockChange::e_arm:
    m_onlineClock.Start(kOnlineClockMs);
    return;
  case ui::StatusPageLogic::ClockChange::e_stop:
    m_onlineClock.Stop();
    return;
  case ui::StatusPageLogic::ClockChange::e_none:
    return;
  }
}

// Each tick writes the online time that StatusPageLogic returns into its part.
void CPageMain::OnTimer(wxTimerEvent&) { SetPart(ui::StatusPageLogic::kPartOnline, m_logic.Tick()); }

void CPageMain::SetPart(int part, const std::string& utf8) {
  // Does nothing when there is no status bar; the text is converted from UTF-8.
  if (m_statusBar)
    m_statusBar->SetStatusText(wxString::FromUTF8(utf8), part);
}
