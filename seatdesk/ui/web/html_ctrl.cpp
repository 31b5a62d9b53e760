// The web control and its script calls.
#include "web/html_ctrl.h"

#include <wx/evtloop.h>
#include <wx/log.h>
#include <wx/webview.h>

#include "runtime/trace.h"
#include "web/view_background.h"
#include "web/web_bridge.h"

wxDEFINE_EVENT(EVT_WEB_LOADED_ONCE, wxCommandEvent);

namespace {

constexpr const char* kModule = "web";

// One script call waits at a time: the wait runs other events, and a second
// wait inside the first would never see its answer.
int g_scriptsWaiting = 0;

wxString FromUtf8(const std::string& s) { return wxString::FromUTF8(s.data(), s.size()); }

} // namespace

CHtmlCtrl::~CHtmlCtrl() { CHtmlCtrl::DestroyView(); }

bool CHtmlCtrl::Create(int id, wxWindow* parent, const wxRect& rect, CDocHostHandle* handler,
                       const std::string& firstUrl) {
  // The view starts its first load here. Everything below is done before
  // the event loop turns again, so the load, and whatever the page asks,
  // finds the view whole; nothing here may wait in a loop of its own.
  m_view = wxWebView::New(parent, id, FromUtf8(firstUrl), rect.GetPosition(), rect.GetSize());
  if (!m_view) {
    PTRACE(1, kModule, "WARN\tCWeb no web view could be made");
    return false;
  }
  m_view->Bind(wxEVT_WEBVIEW_LOADED, &CHtmlCtrl::OnLoaded, this);
  m_view->Bind(wxEVT_WEBVIEW_NEWWINDOW, &CHtmlCtrl::OnNewWindowAction, this);
  m_view->Bind(wxEVT_DESTROY, &CHtmlCtrl::OnViewDestroyed, this);
  // Nothing is drawn over the parent before the first page draws itself.
  webview::HoldBackground(m_view->GetNativeBackend(), parent->GetBackgroundColour());
  // The view made now is bound to this control's handler; the manager is
  // let go once it has.
  const auto manager = std::make_shared<CDocHostOccManager>(handler ? *handler : *this);
  CDocHostOccManager::Install(manager);
  m_site = CDocHostOccManager::Current()->CreateSite(m_view->GetNativeBackend());
  if (CDocHostOccManager::Current() == manager)
    CDocHostOccManager::Install(nullptr);
  if (!m_site) {
    PTRACE(1, kModule, "WARN\tCWeb the web view is not WebKit's");
    DestroyView();
    return false;
  }
  IWebExternal* external = nullptr;
  if (m_site->Handler().OnGetExternal(&external) == e_ok)
    m_external = external;
  if (!m_site->AddMessageHandler(webbridge::kHandlerName,
                                 [this](const std::string& message) { OnScriptMessage(message); })) {
    PTRACE(1, kModule, "WARN\tCWeb the web view takes no script bridge");
    DestroyView();
    return false;
  }
  m_site->AddUserScript(webbridge::UserScript(m_external != nullptr));
  if (!OnViewMade(m_view->GetNativeBackend())) {
    DestroyView();
    return false;
  }
  return true;
}

CDocHostHandle::Answer CHtmlCtrl::OnFilterDataObject(void*, void** filtered) {
  if (filtered)
    *filtered = nullptr;
  return e_notImpl;
}

CDocHostHandle::Answer CHtmlCtrl::OnGetExternal(IWebExternal** external) {
  if (external)
    *external = nullptr;
  return e_notImpl;
}

CDocHostHandle::Answer CHtmlCtrl::OnGetOptionKeyPath(std::string* path) {
  if (!path)
    return e_invalidArg;
  *path = kOptionKeyPath;
  return e_ok;
}

void CHtmlCtrl::OnDocumentComplete(const std::string& /*url*/) {}

void CHtmlCtrl::DestroyView() {
  m_site.reset();
  m_external = nullptr;
  if (!m_view)
    return;
  m_view->Unbind(wxEVT_WEBVIEW_LOADED, &CHtmlCtrl::OnLoaded, this);
  m_view->Unbind(wxEVT_WEBVIEW_NEWWINDOW, &CHtmlCtrl::OnNewWindowAction, this);
  m_view->Unbind(wxEVT_DESTROY, &CHtmlCtrl::OnViewDestroyed, this);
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

void CHtmlCtrl::OnViewDestroyed(wxWindowDestroyEvent& event) {
  event.Skip();
  if (event.GetEventObject() != m_view)
    return;
  // Its parent went first: nothing of the view may be touched any more.
  m_view = nullptr;
  DestroyView();
}

void CHtmlCtrl::OnScriptMessage(const std::string& text) {
  const webbridge::Message message = webbridge::ParseMessage(text);
  switch (message.kind) {
  case webbridge::Message::e_command:
    if (m_external)
      m_external->OnSendCmd(message.text);
    break;
  case webbridge::Message::e_frameLoaded:
    OnDocumentComplete("");
    break;
  case webbridge::Message::e_invalid:
    PTRACE(3, kModule, "INFO\tCWeb a page sent a message that is not the bridge's");
    break;
  default:
    OnBridgeMessage(message);
    break;
  }
}

void CHtmlCtrl::OnLoaded(wxWebViewEvent& event) {
  event.Skip();
  OnViewLoaded(event.GetURL().utf8_string());
}

void CHtmlCtrl::OnNewWindowAction(wxWebViewEvent& event) {
  // wx has refused the browser's new window already; the host may do
  // what it wants with it.
  if (m_site)
    m_site->Handler().OnNewWindow(event.GetURL().utf8_string(), event.GetTarget().utf8_string());
}

bool CJsHtmlCtrl::ScriptBusy() {
  const wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  return g_scriptsWaiting > 0 || (loop && loop->IsYielding());
}

void CJsHtmlCtrl::OnDocumentComplete(const std::string& url) {
  CHtmlCtrl::OnDocumentComplete(url);
  m_documentLoaded = true;
  wxWindow* parent = m_view ? m_view->GetParent() : nullptr;
  if (!parent)
    return;
  auto* event = new wxCommandEvent(EVT_WEB_LOADED_ONCE, m_view->GetId());
  event->SetInt(0);
  event->SetExtraLong(0);
  wxQueueEvent(parent, event);
}

bool CJsHtmlCtrl::CallScript(const std::string& function, const std::vector<std::string>& args,
                             std::string* result) {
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
