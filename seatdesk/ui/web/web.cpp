// The web view of a tab and its script bridge.
#include "web/web.h"

#include <wx/evtloop.h>
#include <wx/log.h>
#include <wx/weakref.h>
#include <wx/webview.h>

#include "cmd/cmd.h"
#include "cmd/request_queue.h"
#include "cmd/web_ctrl_msg.h"
#include "cmd/web_msg.h"
#include "runtime/trace.h"
#include "web/page_key.h"
#include "web/web_bridge.h"

namespace {

constexpr const char* kModule = "web";

// One script call waits at a time: the wait runs other events, and a second
// wait inside the first would never see its answer.
int g_scriptsWaiting = 0;

bool ScriptBusy() {
  const wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  return g_scriptsWaiting > 0 || (loop && loop->IsYielding());
}

wxString FromUtf8(const std::string& s) { return wxString::FromUTF8(s.data(), s.size()); }

} // namespace

CWeb::CWeb(std::weak_ptr<cmd::IRequestQueue> queue) : m_queue(std::move(queue)), m_key(pagekey::Next()) {
  m_titleWait.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
    if (m_completionPending)
      CompleteLoad();
  });
}

CWeb::~CWeb() {
  m_titleWait.Stop();
  DestroyView();
}

bool CWeb::Create(wxWindow* parent, int id, const wxRect& rect, const std::string& url) {
  m_navigationOk = true;
  if (m_homeUrl.empty())
    m_homeUrl = url;
  m_view = wxWebView::New(parent, id, FromUtf8(url), rect.GetPosition(), rect.GetSize());
  if (!m_view) {
    PTRACE(1, kModule, "WARN\tCWeb no web view could be made");
    return false;
  }
  // Before any event loop turn, so the first document already runs the
  // bridge's script.
  m_shim = WebKitShim::Attach(m_view->GetNativeBackend(), *this, webbridge::UserScript());
  if (!m_shim) {
    PTRACE(1, kModule, "WARN\tCWeb the web view takes no script bridge");
    DestroyView();
    return false;
  }
  // Adding the handler waits for the page's script in a nested loop, where
  // the window that holds the view may be closed and the view go with it.
  const auto self = weak_from_this().lock();
  const wxWeakRef<wxWebView> view(m_view);
  const bool bridged = m_view->AddScriptMessageHandler(webbridge::kHandlerName);
  if (!view) {
    PTRACE(1, kModule, "WARN\tCWeb the web view went while it was being made");
    m_view = nullptr;
    m_shim.reset();
    return false;
  }
  if (!bridged) {
    PTRACE(1, kModule, "WARN\tCWeb the web view takes no script bridge");
    DestroyView();
    return false;
  }
  m_view->Bind(wxEVT_WEBVIEW_SCRIPT_MESSAGE_RECEIVED, &CWeb::OnScriptMessage, this);
  m_view->Bind(wxEVT_WEBVIEW_TITLE_CHANGED, &CWeb::OnTitleChanged, this);
  m_view->Bind(wxEVT_DESTROY, &CWeb::OnViewDestroyed, this);
  return true;
}

std::string CWeb::GetTitle() {
  if (m_title.empty() && m_view) {
    // A page without a title is captioned with its address.
    wxString title = m_view->GetCurrentTitle();
    if (title.empty())
      title = m_view->GetCurrentURL();
    m_title = title.utf8_string();
  }
  return m_title;
}

void CWeb::Navigate(const std::string& url, int /*flags*/) {
  // Nothing is read from a cache and no blank page precedes the first load,
  // so the flags ask for nothing the view does not already do.
  m_navigationOk = true;
  if (m_homeUrl.empty())
    m_homeUrl = url;
  if (m_view)
    m_view->LoadURL(FromUtf8(url));
}

void CWeb::GoBack() {
  if (m_view && m_view->CanGoBack())
    m_view->GoBack();
}

void CWeb::GoForward() {
  if (m_view && m_view->CanGoForward())
    m_view->GoForward();
}

void CWeb::Refresh() {
  if (m_view)
    m_view->Reload();
}

bool CWeb::CallScript(const std::string& function, const std::vector<std::string>& args, std::string* result) {
  if (!m_view || !m_documentLoaded || ScriptBusy())
    return false;
  // Its owner may let go of it while the call waits.
  const auto self = weak_from_this().lock();
  wxString output;
  // A page without the function is an answer, not something to show the
  // agent: wx would log the script's error as a warning box.
  wxLogNull quiet;
  ++g_scriptsWaiting;
  m_inScript = true;
  const bool ok = m_view->RunScript(FromUtf8(webbridge::FunctionCall(function, args)), &output);
  m_inScript = false;
  --g_scriptsWaiting;
  if (m_destroyAfterScript) {
    DestroyView();
    return false;
  }
  if (ok && result)
    *result = output.utf8_string();
  return ok;
}

IWebPage::CloseAnswer CWeb::AskClose() {
  if (ScriptBusy())
    return e_askLater;
  std::string result;
  if (!CallScript(kCloseFunction, {}, &result))
    return e_noAnswer;
  return result == webbridge::kTrueResult ? e_agree : e_refuse;
}

void CWeb::Show(bool show) {
  if (m_view)
    m_view->Show(show);
}

void CWeb::Focus() {
  if (m_view)
    m_view->SetFocus();
}

void CWeb::Destroy() { DestroyView(); }

void CWeb::DestroyView() {
  m_shim.reset();
  m_titleWait.Stop();
  m_completionPending = false;
  if (!m_view)
    return;
  m_view->Unbind(wxEVT_WEBVIEW_SCRIPT_MESSAGE_RECEIVED, &CWeb::OnScriptMessage, this);
  m_view->Unbind(wxEVT_WEBVIEW_TITLE_CHANGED, &CWeb::OnTitleChanged, this);
  m_view->Unbind(wxEVT_DESTROY, &CWeb::OnViewDestroyed, this);
  if (m_inScript) {
    // Its script call is still waiting on the stack: out of sight now,
    // destroyed once the call returns.
    m_view->Hide();
    m_destroyAfterScript = true;
    return;
  }
  m_destroyAfterScript = false;
  wxWebView* view = m_view;
  m_view = nullptr;
  view->Destroy();
}

void CWeb::OnViewDestroyed(wxWindowDestroyEvent& event) {
  event.Skip();
  if (event.GetEventObject() != m_view)
    return;
  // Its parent went first: nothing of the view may be touched any more.
  m_shim.reset();
  m_view = nullptr;
}

void CWeb::OnScriptMessage(wxWebViewEvent& event) {
  const webbridge::Message message = webbridge::ParseMessage(event.GetString().utf8_string());
  switch (message.kind) {
  case webbridge::Message::e_command:
    PostWebMsg(cmd::IWebMsg::e_command, message.text, "");
    break;
  case webbridge::Message::e_open:
    PostWebMsg(cmd::IWebMsg::e_open, message.url, message.target);
    break;
  case webbridge::Message::e_close:
    OnShimCloseRequest();
    break;
  case webbridge::Message::e_frameLoaded:
    SetWebEvent(e_documentCompleted);
    break;
  default:
    PTRACE(3, kModule, "INFO\tCWeb page " << m_key << " sent a message that is not the bridge's");
    break;
  }
}

void CWeb::PostWebMsg(int kind, const std::string& text, const std::string& target) {
  const auto queue = m_queue.lock();
  if (!queue)
    return;
  const auto msg = cmd::IWebMsg::New();
  msg->SetKind(kind);
  msg->SetText(text);
  msg->SetTarget(target);
  msg->SetSource(m_key);
  queue->Post(std::dynamic_pointer_cast<cmd::ICmd>(msg));
}

void CWeb::SetWebEvent(int event) {
  m_webEvent = event;
  Notify();
}

void CWeb::OnShimLoadFinished() {
  m_documentLoaded = true;
  // The title reaches the view a moment after the load has finished: the
  // tab is captioned then, or with the address should none come.
  if (m_view && m_view->GetCurrentTitle().empty()) {
    m_completionPending = true;
    m_titleWait.StartOnce(kTitleWaitMs);
    return;
  }
  CompleteLoad();
}

void CWeb::OnTitleChanged(wxWebViewEvent& event) {
  event.Skip();
  if (m_completionPending && !event.GetString().empty())
    CompleteLoad();
}

void CWeb::CompleteLoad() {
  m_completionPending = false;
  m_titleWait.Stop();
  SetWebEvent(e_documentCompleted);
}

void CWeb::OnShimLoadFailed() {
  m_navigationOk = false;
  m_title = kErrorTitle;
  SetWebEvent(e_documentCompleted);
}

void CWeb::OnShimDownload(bool firstLoad) {
  m_downloadFirstLoad = firstLoad;
  SetWebEvent(e_download);
}

void CWeb::OnShimCloseRequest() {
  // The browser window closing closes the host's current tab.
  const auto queue = m_queue.lock();
  if (!queue)
    return;
  const auto msg = cmd::IWebCtrlMsg::New();
  msg->SetOp(cmd::IWebCtrlMsg::e_close);
  queue->Post(std::dynamic_pointer_cast<cmd::ICmd>(msg));
}

void CWeb::OnShimHistoryChanged(bool back, bool forward) {
  m_back = back;
  m_forward = forward;
  SetWebEvent(e_navChanged);
}
