// What WebKitGTK asks of a view's host, handed to its CDocHostHandle.
#include "web/doc_host_site.h"

#include <webkit2/webkit2.h>

#include "runtime/trace.h"
#include "web/doc_host_handle.h"

namespace {
constexpr const char* kModule = "web";

// The manager is kept in a function-local static, so it exists from first use; it is empty until
// the first Install, and Current returns null until then or after Install(nullptr).
std::shared_ptr<CDocHostOccManager>& Installed() {
  static std::shared_ptr<CDocHostOccManager> manager;
  return manager;
}
} // namespace

// The GLib callbacks get this object's address as their user data, so it lives on the heap behind
// the site's unique_ptr and must not move or be freed while any of those handlers is still
// connected.
struct CDocHostOleControlSite::Impl {
  // Cleared by GLib when the view goes first.
  WebKitWebView* view = nullptr;
  // Not owned; set from a reference in Bind, so it is never null.
  CDocHostHandle* handler = nullptr;
  // Held, so its handlers can be taken off whenever the view went.
  WebKitUserContentManager* content = nullptr;
  // Empty until AddMessageHandler sets it; OnScriptMessage then does nothing.
  CDocHostOleControlSite::MessageSink deliver;
};

namespace {

using Impl = CDocHostOleControlSite::Impl;

// The checks run in a fixed order, so an image inside a link counts as an anchor and a selected
// link also counts as an anchor; a null hit gives the default menu.
CDocHostHandle::MenuKind MenuKindOf(WebKitHitTestResult* hit) {
  if (!hit)
    return CDocHostHandle::e_menuDefault;
  if (webkit_hit_test_result_context_is_link(hit))
    return CDocHostHandle::e_menuAnchor;
  if (webkit_hit_test_result_context_is_image(hit))
    return CDocHostHandle::e_menuImage;
  if (webkit_hit_test_result_context_is_editable(hit))
    return CDocHostHandle::e_menuControl;
  if (webkit_hit_test_result_context_is_selection(hit))
    return CDocHostHandle::e_menuSelection;
  return CDocHostHandle::e_menuDefault;
}

// Returning TRUE when the handler answers e_ok stops WebKit's own handling of the menu; any other
// answer lets WebKit go on as usual.
gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent* event, WebKitHitTestResult* hit, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  // With no event the point stays (0, 0); root coordinates are truncated to whole screen pixels.
  gdouble x = 0, y = 0;
  if (event)
    gdk_event_get_root_coords(event, &x, &y);
  const wxPoint at(static_cast<int>(x), static_cast<int>(y));
  return impl->handler->OnShowContextMenu(MenuKindOf(hit), at) == CDocHostHandle::e_ok;
}

// Only alerts and confirms, before-unload ones included, reach the handler; for any other dialog,
// or any answer but e_ok, FALSE lets WebKit show its own.
gboolean OnScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  CDocHostHandle::MessageKind kind;
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
  case WEBKIT_SCRIPT_DIALOG_ALERT:
    kind = CDocHostHandle::e_alert;
    break;
  case WEBKIT_SCRIPT_DIALOG_CONFIRM:
  case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
    kind = CDocHostHandle::e_confirm;
    break;
  default:
    return FALSE; // a prompt is the browser's own
  }
  const char* message = webkit_script_dialog_get_message(dialog);
  const char* title = webkit_web_view_get_title(view);
  // Starts as cancel, so a handler that answers e_ok without setting result leaves a confirm
  // unconfirmed.
  int result = CDocHostHandle::e_resultCancel;
  if (impl->handler->OnShowMessage(message ? message : "", title ? title : "", kind, &result) != CDocHostHandle::e_ok)
    return FALSE;
  // An alert has no answer to pass back.
  if (kind == CDocHostHandle::e_confirm)
    webkit_script_dialog_confirm_set_confirmed(dialog, result == CDocHostHandle::e_resultOk);
  return TRUE;
}

// Empty when the action, its request or its URI is missing.
std::string RequestUri(WebKitNavigationAction* action) {
  WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  // The handler gets no target name here, only the requested address.
  impl->handler->OnNewWindow(RequestUri(action), "");
  // No second view: the host opens what it wants in its own way.
  return nullptr;
}

void OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  // jsc_value_to_string returns a newly allocated string, so the text is copied into message
  // before g_free; a missing result or value gives an empty message.
  JSCValue* value = result ? webkit_javascript_result_get_js_value(result) : nullptr;
  gchar* text = value ? jsc_value_to_string(value) : nullptr;
  const std::string message = text ? text : "";
  g_free(text);
  // Taken by value: the sink may end the site that holds it.
  const CDocHostOleControlSite::MessageSink deliver = impl->deliver;
  if (deliver)
    deliver(message);
}

} // namespace

// Private: sites are made only by Bind, which has already connected the signals to impl.
CDocHostOleControlSite::CDocHostOleControlSite(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

// Null for a null pointer or anything that is not a WebKitWebView; otherwise the three view
// signals are connected with the Impl as their data.
std::unique_ptr<CDocHostOleControlSite> CDocHostOleControlSite::Bind(void* nativeView, CDocHostHandle& handler) {
  if (!nativeView || !WEBKIT_IS_WEB_VIEW(nativeView))
    return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->view = WEBKIT_WEB_VIEW(nativeView);
  impl->handler = &handler;
  Impl* raw = impl.get();
  // The view's first handler of a new window decides alone: the site's
  // must be the one.
  const guint create = g_signal_lookup("create", WEBKIT_TYPE_WEB_VIEW);
  // This drops every "create" handler on this view, whoever connected it, and returns how many
  // went; the count is only traced.
  const guint others =
      g_signal_handlers_disconnect_matched(impl->view, G_SIGNAL_MATCH_ID, create, 0, nullptr, nullptr, nullptr);
  if (others)
    PTRACE(4, kModule, "DEBUG\tCWeb " << others << " earlier new-window handlers taken off");
  g_signal_connect(impl->view, "context-menu", G_CALLBACK(OnContextMenu), raw);
  g_signal_connect(impl->view, "script-dialog", G_CALLBACK(OnScriptDialog), raw);
  g_signal_connect(impl->view, "create", G_CALLBACK(OnCreate), raw);
  // When the view is finalized GLib sets raw->view to null, which is how AddUserScript,
  // AddMessageHandler and the destructor tell that the view has gone.
  g_object_add_weak_pointer(G_OBJECT(impl->view), reinterpret_cast<gpointer*>(&raw->view));
  return std::unique_ptr<CDocHostOleControlSite>(new CDocHostOleControlSite(std::move(impl)));
}

// Handlers are removed by their data pointer, so no callback can reach the Impl once it is freed;
// the content manager reference taken by AddMessageHandler is released here, and the weak pointer
// is removed only while the view is still alive.
CDocHostOleControlSite::~CDocHostOleControlSite() {
  if (m_impl->content) {
    g_signal_handlers_disconnect_by_data(m_impl->content, m_impl.get());
    g_object_unref(m_impl->content);
  }
  if (m_impl->view) {
    g_signal_handlers_disconnect_by_data(m_impl->view, m_impl.get());
    g_object_remove_weak_pointer(G_OBJECT(m_impl->view), reinterpret_cast<gpointer*>(&m_impl->view));
  }
}

CDocHostHandle& CDocHostOleControlSite::Handler() const { return *m_impl->handler; }

// Does nothing once the view has gone; null allow and block lists let the script run on every
// address.
void CDocHostOleControlSite::AddUserScript(const std::string& script) {
  if (!m_impl->view)
    return;
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(m_impl->view);
  WebKitUserScript* user = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user);
  // The content manager keeps its own reference to the script, so this one can be dropped.
  webkit_user_script_unref(user);
}

// The site's content pointer doubles as the one-per-site flag. When registration fails it keeps
// its reference, so later calls still return false and the destructor releases it.
bool CDocHostOleControlSite::AddMessageHandler(const std::string& name, MessageSink deliver) {
  if (!m_impl->view || m_impl->content)
    return false;
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(m_impl->view);
  if (!content)
    return false;
  m_impl->content = WEBKIT_USER_CONTENT_MANAGER(g_object_ref(content));
  m_impl->deliver = std::move(deliver);
  // Connected before the name is registered, so no message can slip between.
  const std::string signal = "script-message-received::" + name;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(OnScriptMessage), m_impl.get());
  // WebKit refuses a name that is already registered on this content manager.
  if (webkit_user_content_manager_register_script_message_handler(content, name.c_str()))
    return true;
  g_signal_handlers_disconnect_by_data(content, m_impl.get());
  return false;
}

void CDocHostOccManager::Install(std::shared_ptr<CDocHostOccManager> manager) { Installed() = std::move(manager); }

// Returns a copy of the shared pointer, so the manager stays alive for the caller even if another
// Install replaces it.
std::shared_ptr<CDocHostOccManager> CDocHostOccManager::Current() { return Installed(); }
