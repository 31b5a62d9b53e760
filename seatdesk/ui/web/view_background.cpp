// The background of a new web view until its first page has loaded.
#include "web/view_background.h"

#include <wx/colour.h>

#include <webkit2/webkit2.h>

namespace webview {

namespace {

void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED)
    return;
  // The page has drawn over the held colour by now; what it leaves undrawn
  // is the browser's white from here on, on every later page too.
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(OnLoadChanged), nullptr);
  const GdkRGBA white = {1.0, 1.0, 1.0, 1.0};
  webkit_web_view_set_background_color(view, &white);
}

} // namespace

bool HoldBackground(void* nativeView, const wxColour& colour) {
  if (!nativeView || !WEBKIT_IS_WEB_VIEW(nativeView))
    return false;
  auto* view = WEBKIT_WEB_VIEW(nativeView);
  // Opaque: a see-through view would need a composited visual the desktop
  // does not ask for.
  const GdkRGBA rgba = {colour.Red() / 255.0, colour.Green() / 255.0, colour.Blue() / 255.0, 1.0};
  webkit_web_view_set_background_color(view, &rgba);
  g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), nullptr);
  return true;
}

} // namespace webview
