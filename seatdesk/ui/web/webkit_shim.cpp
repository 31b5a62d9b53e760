// The native WebKitGTK side of the web view.
#include "web/webkit_shim.h"

#include <map>
#include <set>

#include <webkit2/webkit2.h>

#include "runtime/files.h"
#include "runtime/trace.h"
#include "web/download_path.h"

namespace {
constexpr const char* kModule = "webkitshim";
} // namespace

struct WebKitShim::Impl {
  // Both cleared by GLib when the object goes, whoever destroys it first.
  WebKitWebView* view = nullptr;
  WebKitBackForwardList* history = nullptr;
  Sink* sink = nullptr;
  bool committed = false; // the view has shown a document
  bool loadFailed = false; // the running load ended without a document
  bool back = false, forward = false;
  WebKitWebView* registered = nullptr;
};

namespace {

// Views with a shim, for downloads: they are reported by the context.
std::map<WebKitWebView*, WebKitShim::Impl*>& Registry() {
  static std::map<WebKitWebView*, WebKitShim::Impl*> views;
  return views;
}

gboolean OnDecideDestination(WebKitDownload* download, gchar* suggested, gpointer) {
  const std::string folder = download::Folder();
  rt::MakeDirectories(folder);
  const std::string path = download::FreePath(folder, download::BaseName(suggested ? suggested : ""));
  if (path.empty()) {
    PTRACE(1, kModule, "WARN\tCWeb no free name for download " << (suggested ? suggested : "") << " in " << folder);
    webkit_download_cancel(download);
    return TRUE;
  }
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!uri) {
    webkit_download_cancel(download);
    return TRUE;
  }
  // Should a file of that name appear meanwhile, the download fails instead.
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri);
  PTRACE(3, kModule, "INFO\tCWeb download saved as " << path);
  g_free(uri);
  return TRUE;
}

void OnDownloadFailed(WebKitDownload*, GError* error, gpointer) {
  PTRACE(1, kModule, "WARN\tCWeb download failed: " << (error ? error->message : "?"));
}

void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(OnDecideDestination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(OnDownloadFailed), nullptr);
  WebKitWebView* view = webkit_download_get_web_view(download);
  const auto it = Registry().find(view);
  // A view gone before its shim leaves its address behind for a moment.
  if (it == Registry().end() || it->second->view != view)
    return;
  it->second->sink->OnShimDownload(!it->second->committed);
}

void WatchDownloads(WebKitWebContext* context) {
  static std::set<WebKitWebContext*> watched;
  if (!context || !watched.insert(context).second)
    return;
  // Pages are re-read on every load, as a new tab would read them.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  g_signal_connect(context, "download-started", G_CALLBACK(OnDownloadStarted), nullptr);
}

constexpr unsigned kFirstErrorStatus = 400;

// The HTTP status of the shown document; 0 for one that came not by HTTP.
unsigned MainStatus(WebKitWebView* view) {
  WebKitWebResource* resource = view ? webkit_web_view_get_main_resource(view) : nullptr;
  WebKitURIResponse* response = resource ? webkit_web_resource_get_response(resource) : nullptr;
  return response ? webkit_uri_response_get_status_code(response) : 0;
}

void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* impl = static_cast<WebKitShim::Impl*>(data);
  switch (event) {
  case WEBKIT_LOAD_STARTED:
    impl->loadFailed = false;
    break;
  case WEBKIT_LOAD_COMMITTED:
    impl->committed = true;
    break;
  case WEBKIT_LOAD_FINISHED:
    if (impl->loadFailed)
      break;
    if (const unsigned status = MainStatus(impl->view); status >= kFirstErrorStatus) {
      // The server's own error page is no page of the site: the load failed.
      PTRACE(3, kModule, "INFO\tCWeb cannot open " << webkit_web_view_get_uri(impl->view) << ": HTTP " << status);
      impl->sink->OnShimLoadFailed();
      break;
    }
    impl->sink->OnShimLoadFinished();
    break;
  default:
    break;
  }
}

gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  auto* impl = static_cast<WebKitShim::Impl*>(data);
  impl->loadFailed = true;
  // Cancelled by a newer navigation or turned into a download: no error.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
    return FALSE;
  PTRACE(3, kModule, "INFO\tCWeb cannot open " << (uri ? uri : "") << ": " << (error ? error->message : "?"));
  impl->sink->OnShimLoadFailed();
  return FALSE;
}

// A slash, plain or percent-encoded.
bool HoldsFolder(const char* text) {
  for (const char* p = text; *p; ++p) {
    if (*p == '/' || (p[0] == '%' && p[1] == '2' && (p[2] == 'f' || p[2] == 'F')))
      return true;
  }
  return false;
}

// What the view cannot show is saved instead (a file the server offers).
gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
    return FALSE;
  auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (webkit_response_policy_decision_is_mime_type_supported(response) ||
      !webkit_response_policy_decision_is_main_frame_main_resource(response))
    return FALSE;
  // libsoup 2 frees a bad pointer when it parses a suggested name with a
  // "/" in it, aborting whichever process reads it (WebKit's network
  // process, taking every tab's connections along): such a file is not taken,
  // and its header is only looked at raw.
  auto* headers = webkit_uri_response_get_http_headers(webkit_response_policy_decision_get_response(response));
  const char* disposition = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
  if (disposition && HoldsFolder(disposition)) {
    PTRACE(1, kModule, "WARN\tCWeb download refused, its name holds a folder: " << disposition);
    webkit_policy_decision_ignore(decision);
    auto* impl = static_cast<WebKitShim::Impl*>(data);
    impl->sink->OnShimDownload(!impl->committed);
    return TRUE;
  }
  webkit_policy_decision_download(decision);
  return TRUE;
}

void OnClose(WebKitWebView*, gpointer data) {
  static_cast<WebKitShim::Impl*>(data)->sink->OnShimCloseRequest();
}

void OnHistoryChanged(WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer, gpointer data) {
  auto* impl = static_cast<WebKitShim::Impl*>(data);
  const bool back = webkit_web_view_can_go_back(impl->view);
  const bool forward = webkit_web_view_can_go_forward(impl->view);
  if (back == impl->back && forward == impl->forward)
    return;
  impl->back = back;
  impl->forward = forward;
  impl->sink->OnShimHistoryChanged(back, forward);
}

} // namespace

WebKitShim::WebKitShim(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

std::unique_ptr<WebKitShim> WebKitShim::Attach(void* nativeView, Sink& sink) {
  if (!nativeView || !WEBKIT_IS_WEB_VIEW(nativeView))
    return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->view = WEBKIT_WEB_VIEW(nativeView);
  impl->history = webkit_web_view_get_back_forward_list(impl->view);
  impl->sink = &sink;
  WatchDownloads(webkit_web_view_get_context(impl->view));

  Impl* raw = impl.get();
  g_signal_connect(impl->view, "load-changed", G_CALLBACK(OnLoadChanged), raw);
  g_signal_connect(impl->view, "load-failed", G_CALLBACK(OnLoadFailed), raw);
  g_signal_connect(impl->view, "close", G_CALLBACK(OnClose), raw);
  g_signal_connect(impl->view, "decide-policy", G_CALLBACK(OnDecidePolicy), raw);
  g_signal_connect(impl->history, "changed", G_CALLBACK(OnHistoryChanged), raw);
  g_object_add_weak_pointer(G_OBJECT(impl->view), reinterpret_cast<gpointer*>(&raw->view));
  g_object_add_weak_pointer(G_OBJECT(impl->history), reinterpret_cast<gpointer*>(&raw->history));
  raw->registered = impl->view;
  Registry()[impl->view] = raw;
  return std::unique_ptr<WebKitShim>(new WebKitShim(std::move(impl)));
}

WebKitShim::~WebKitShim() {
  Registry().erase(m_impl->registered);
  if (m_impl->history) {
    g_signal_handlers_disconnect_by_data(m_impl->history, m_impl.get());
    g_object_remove_weak_pointer(G_OBJECT(m_impl->history), reinterpret_cast<gpointer*>(&m_impl->history));
  }
  if (m_impl->view) {
    g_signal_handlers_disconnect_by_data(m_impl->view, m_impl.get());
    g_object_remove_weak_pointer(G_OBJECT(m_impl->view), reinterpret_cast<gpointer*>(&m_impl->view));
  }
}
