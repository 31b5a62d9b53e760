// The web view of a tab and its script bridge.
#include "web/web.h"

#include <wx/dialog.h>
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
  CWeb::DestroyView();
}

bool CWeb::Create(int id, wxWindow* parent, const wxRect& rect, const std::string& url) {
  m_navigationOk = true;
  if (m_homeUrl.empty())
    m_homeUrl = url;
  if (!CHtmlCtrl::Create(id, parent, rect, nullptr, url))
    return false;
  m_view->Bind(wxEVT_WEBVIEW_TITLE_CHANGED, &CWeb::OnTitleChanged, this);
  return true;
}

bool CWeb::OnViewMade(void* nativeView) {
  m_shim = WebKitShim::Attach(nativeView, *this);
  return m_shim != nullptr;
}

CDocHostHandle::Answer CWeb::OnGetExternal(IWebExternal** external) {
  if (!external)
    return e_invalidArg;
  *external = this;
  return e_ok;
}

CDocHostHandle::Answer CWeb::OnGetHostInfo(HostInfo* info) {
  if (!info)
    return e_invalidArg;
  info->size = 20;
  info->flags |= kNo3DBorder | kTheme;
  return e_ok;
}

std::string CWeb::GetTitle() {
  if (m_title.empty() && m_view) {
    // A page without a title is captioned with its address.
    wxString title = m_view->GetCurrentTitle();
    m_titleIsAddress = title.empty();
    if (m_titleIsAddress)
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
  // While a modal box is open the focus stays with it: the toolkit brings
  // the page's window up to give it the focus, over the box, which a display
  // without a window manager then leaves hidden.
  for (wxWindow* window : wxTopLevelWindows) {
    if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog && dialog->IsModal())
      return;
  }
  if (m_view)
    m_view->SetFocus();
}

void CWeb::Destroy() { DestroyView(); }

void CWeb::DestroyView() {
  m_shim.reset();
  m_titleWait.Stop();
  m_completionPending = false;
  if (m_view)
    m_view->Unbind(wxEVT_WEBVIEW_TITLE_CHANGED, &CWeb::OnTitleChanged, this);
  CHtmlCtrl::DestroyView();
}

void CWeb::OnBridgeMessage(const webbridge::Message& message) {
  switch (message.kind) {
  case webbridge::Message::e_open:
    PostWebMsg(cmd::IWebMsg::e_open, message.url, message.target);
    break;
  case webbridge::Message::e_close:
    OnShimCloseRequest();
    break;
  default:
    break;
  }
}

void CWeb::OnSendCmd(const std::string& text) { PostWebMsg(cmd::IWebMsg::e_command, text, ""); }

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
  if (event.GetString().empty())
    return;
  if (m_completionPending) {
    CompleteLoad();
    return;
  }
  // Later than the wait, on a busy computer: the address was only standing in.
  if (m_titleIsAddress) {
    m_titleIsAddress = false;
    m_title = event.GetString().utf8_string();
    SetWebEvent(e_titleChanged);
  }
}

void CWeb::CompleteLoad() {
  m_completionPending = false;
  m_titleWait.Stop();
  OnDocumentComplete(m_view ? m_view->GetCurrentURL().utf8_string() : std::string());
}

void CWeb::OnDocumentComplete(const std::string& url) {
  CJsHtmlCtrl::OnDocumentComplete(url);
  SetWebEvent(e_documentCompleted);
}

void CWeb::OnShimLoadFailed() {
  m_navigationOk = false;
  m_title = kErrorTitle;
  m_titleIsAddress = false;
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
