// What a new web view shows where its first page has not drawn yet. The
// browser would fill it with white before the page arrives, a flash of white
// before a dark page; the view shows its parent's background there instead,
// as if nothing had been drawn over the parent yet. GUI thread only; no GTK
// type shows here.
#pragma once

class wxColour;

namespace webview {

// nativeView is wxWebView::GetNativeBackend(), before the view has drawn.
// colour fills what the page leaves undrawn until its first load has
// finished (failed loads too); from then on the browser's white does, the
// canvas pages without a background of their own are written for. false
// when nativeView is not a WebKit view.
bool HoldBackground(void* nativeView, const wxColour& colour);

} // namespace webview
