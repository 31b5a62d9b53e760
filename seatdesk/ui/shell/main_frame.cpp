// The main frame: logins, the title, re-login and take-over, closing.
#include "shell/main_frame.h"

#include <utility>

#include <wx/msgdlg.h>

#include "cmd/request_queue.h"
#include "cmd/web_msg.h"
#include "common/art.h"
#include "common/message_box.h"
#include "env/env.h"
#include "login/login_texts.h"
#include "login/page_login.h"
#include "observer/observable.h"
#include "observer/observer.h"
#include "phone/phone_container.h"
#include "runtime/trace.h"
#include "session/client.h"
#include "shell/frame_decision.h"
#include "shell/frame_texts.h"
#include "shell/modal_tracker.h"
#include "shell/services.h"
#include "shell/view_main.h"
#include "user/state.h"
#include "user/user.h"

namespace {

constexpr const char* kModule = "main_frame";
// Short wait between checks while a modal loop unwinds or the login dialog is still open.
constexpr int kLoginRetryMs = 10;
// A separate id from TIMER_RELOGIN (3000), so each timer's Bind in the constructor reaches only
// its own handler.
constexpr int kLoginRetryTimer = 3001;
// The argument every Logout in this file passes.
constexpr int kDeferredLogout = 1;
// Presence values read from the agent's IState; any other value leaves the title unchanged.
constexpr int kPresenceIdle = 1;
constexpr int kPresenceBusy = 2;

wxString Text(const char* utf8) { return wxString::FromUTF8(utf8); }
wxString Title() { return Text(qel::login::kTextTitle); }

// Does nothing when the source does not implement IObservable, so a missing or plain service is
// simply not followed.
template <class T>
void AttachTo(const std::shared_ptr<T>& source, const std::shared_ptr<corvane::IObserver>& observer) {
  if (auto observable = std::dynamic_pointer_cast<corvane::IObservable>(source))
    observable->Attach(observer);
}

} // namespace

// Follows the client session and the logged-in agent; only arms the timer
// and queues work for the frame.
class CMainFrame::MainFrameHandle : public corvane::IObserver {
public:
  explicit MainFrameHandle(CMainFrame* frame) : m_frame(frame) {}
  void OnUpdate(corvane::IObservable* source) override {
    if (auto* client = dynamic_cast<qel::client::IClient*>(source)) {
      m_frame->OnClientChanged(client->GetState(), client->GetLastResult());
      return;
    }
    // The agent branch needs the source to be both an IState and an IUser. Presence is read now
    // and captured by value, so the deferred title change shows the state at the time of this
    // update.
    if (auto* state = dynamic_cast<func::IState*>(source); state && dynamic_cast<qel::user::IUser*>(source)) {
      const int presence = state->GetState();
      m_frame->CallAfter([frame = m_frame, presence] { frame->OnUserStateTitle(presence); });
    }
  }

private:
  CMainFrame* m_frame;
};

// No resize border or maximize box; the 100x100 size holds only until ShowMainView sets the view's
// client size.
CMainFrame::CMainFrame()
    : wxFrame(nullptr, wxID_ANY, Title(), wxPoint(0, 0), wxSize(100, 100),
              (wxDEFAULT_FRAME_STYLE & ~(wxRESIZE_BORDER | wxMAXIMIZE_BOX)) | wxCLIP_CHILDREN),
      m_handle(std::make_shared<MainFrameHandle>(this)), m_reloginTimer(this, TIMER_RELOGIN),
      m_loginRetry(this, kLoginRetryTimer) {
  SetIcons(res::LoadIconResource(res::kIconApp));
  Bind(wxEVT_TIMER, &CMainFrame::OnTimer, this, TIMER_RELOGIN);
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { RunQueuedLogin(); }, kLoginRetryTimer);
  Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnClose, this);
}

CMainFrame::~CMainFrame() {
  // Both timers target this frame's handlers, so they are stopped before the observer is detached.
  m_reloginTimer.Stop();
  m_loginRetry.Stop();
  // The services may outlive the window: they must not call into it.
  if (auto client = std::dynamic_pointer_cast<corvane::IObservable>(qel::env::g_client))
    client->Detach(m_handle);
  if (auto user = std::dynamic_pointer_cast<corvane::IObservable>(qel::env::g_currentUser))
    user->Detach(m_handle);
}

// Lookup with find, so an unknown name gives null without adding an entry, unlike the operator[]
// in SetNamedData.
void* CMainFrame::GetNamedData(const std::string& name) const {
  const auto it = m_namedData.find(name);
  return it == m_namedData.end() ? nullptr : it->second;
}

void CMainFrame::BeginLogin() {
  // The flag is set first: whichever of the CallAfter or the retry timer reaches RunQueuedLogin
  // first runs the login, and the other then returns at once. The dialogs ended here unwind only
  // after this handler returns, hence the deferred call.
  m_loginQueued = true;
  ui::EndOpenModals(kEndedForLogin);
  CallAfter([this] { RunQueuedLogin(); });
}

void CMainFrame::RunQueuedLogin() {
  if (!m_loginQueued)
    return;
  // A dialog's loop still unwinding: a login opened now would sit on top of
  // it and keep it from ending.
  if (m_loginOpen || ui::OpenModalCount() > 0) {
    // A running retry is not restarted, so repeated checks never stack; each tick comes back here
    // until no modal dialog is left open.
    if (!m_loginRetry.IsRunning())
      m_loginRetry.StartOnce(kLoginRetryMs);
    return;
  }
  m_loginQueued = false;
  // Clearing the flag as it is read shows the take-over notice once, before the login dialog it
  // belongs to.
  if (std::exchange(m_kickedNotice, false))
    ui::ShowMessageBox(this, Text(qel::shell::kTextKicked), Text(qel::shell::kTextNoticeCaption), wxOK);
  StartLogin();
}

void CMainFrame::StartLogin() {
  if (m_loginOpen)
    return;
  // Every login gets a new client, so the handle is attached to the new g_client right after the
  // build.
  qel::env::ReleaseServices();
  qel::env::BuildServices();
  AttachTo(qel::env::g_client, m_handle);
  Hide();
  PTRACE(3, kModule, "INFO\tCMainFrame login dialog opens");
  int result = wxID_CANCEL;
  m_loginOpen = true;
  {
    // The dialog is scoped so it is destroyed before its result is acted on.
    CPageLogin dialog(nullptr);
    result = dialog.ShowModal();
  }
  m_loginOpen = false;
  if (result == wxID_OK) {
    ShowMainView();
    AttachTo(qel::env::g_currentUser, m_handle);
    return;
  }
  if (result == kEndedForLogin) {
    // The login that ended it runs next, from the top-level loop.
    if (m_loginQueued)
      m_loginRetry.StartOnce(kLoginRetryMs);
    return;
  }
  // Any other result, such as wxID_CANCEL, counts as giving up; Close is deferred until the
  // dialog's loop has returned.
  PTRACE(3, kModule, "INFO\tCMainFrame login given up, closing");
  CallAfter([this] { Close(); });
}

void CMainFrame::ShowMainView() {
  // The new view is made before the old one is destroyed, so the frame is never left without a
  // view.
  CViewMain* previous = m_view;
  m_view = new CViewMain(this);
  if (previous)
    previous->Destroy();
  m_view->OnInitialUpdate();
  // Client size first, then the view's own size, so the view fills the client area exactly.
  SetClientSize(CViewMain::kWidth, CViewMain::kHeight);
  m_view->SetSize(0, 0, CViewMain::kWidth, CViewMain::kHeight);
  Centre();
  Show();
  Raise();
}

void CMainFrame::OnClientChanged(int state, int lastResult) {
  switch (qel::shell::DecideOnClient(state, lastResult)) {
  case qel::shell::FrameAction::e_online: {
    // A session back online cancels any pending re-login, so it is not logged out three seconds
    // later.
    m_reloginTimer.Stop();
    auto message = cmd::IWebMsg::New();
    message->SetKind(cmd::IWebMsg::e_home);
    message->SetText(qel::env::g_homeUrl);
    // The queue is null after ReleaseServices; the home message is then dropped.
    if (qel::env::g_requestQueue)
      qel::env::g_requestQueue->Post(std::dynamic_pointer_cast<cmd::ICmd>(message));
    return;
  }
  case qel::shell::FrameAction::e_relogin:
    PTRACE(1, kModule, "WARN\tCMainFrame session lost with " << lastResult << ", logging in again shortly");
    // Restarting a running wxTimer resets its countdown, so repeated failures push the re-login
    // back by another kReloginMs each time.
    m_reloginTimer.Start(kReloginMs);
    return;
  case qel::shell::FrameAction::e_kicked:
    CallAfter([this] { OnKicked(); });
    return;
  case qel::shell::FrameAction::e_none:
    return;
  }
}

void CMainFrame::OnTimer(wxTimerEvent&) {
  // The old session is logged out before the new login replaces the services. The timer was
  // started without one-shot, so it must be stopped here or it would fire again.
  if (qel::env::g_client)
    qel::env::g_client->Logout(kDeferredLogout);
  m_reloginTimer.Stop();
  BeginLogin();
}

void CMainFrame::OnUserStateTitle(int presence) {
  if (presence == kPresenceIdle)
    SetTitle(Title());
  else if (presence == kPresenceBusy)
    SetTitle(Title() + Text(qel::shell::kTextBusySuffix));
}

void CMainFrame::OnKicked() {
  PTRACE(1, kModule, "WARN\tCMainFrame the seat was logged in elsewhere");
  // Set before BeginLogin, so RunQueuedLogin shows the notice just before the new login dialog.
  m_kickedNotice = true;
  BeginLogin();
}

void CMainFrame::OnClose(wxCloseEvent& event) {
  const auto client = qel::env::g_client;
  // The question is asked only when the close can be vetoed and the session is online; an offline
  // or forced close goes straight to teardown.
  if (event.CanVeto() && client && client->GetState() == qel::client::IClient::e_clientOnline &&
      ui::ShowMessageBox(this, Text(qel::shell::kTextConfirmExit), Text(qel::shell::kTextNoticeCaption),
                          wxYES_NO | wxICON_QUESTION) != wxID_YES) {
    event.Veto();
    return;
  }
  Hide();
  // With the timers stopped and the queued flag cleared, no pending retry or deferred
  // RunQueuedLogin can open a login on a closing frame.
  m_reloginTimer.Stop();
  m_loginRetry.Stop();
  m_loginQueued = false;
  if (qel::env::g_phoneContainer)
    qel::env::g_phoneContainer->HangUpAll();
  if (client)
    client->Logout(kDeferredLogout);
  PTRACE(3, kModule, "INFO\tCMainFrame closed");
  Destroy();
  // The callback runs last, after every service has been told to hang up and log out.
  if (m_onClosed)
    m_onClosed();
}
