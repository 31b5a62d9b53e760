// WebKitShim: what the WebKitGTK view under a wxWebView tells beyond wx's
// events: the main frame's loads as finished or really failed (an HTTP
// error status fails it too; a load cancelled by a newer one or turned
// into a download is neither), downloads
// (saved into the download folder), the page's window.close, and changes
// of the back and forward list. GUI thread only; no GTK type shows here.
#pragma once

#include <memory>

class WebKitShim {
public:
  class Sink {
  public:
    virtual ~Sink() = default;
    virtual void OnShimLoadFinished() = 0;
    virtual void OnShimLoadFailed() = 0;
    // firstLoad: the view had shown no document before the download.
    virtual void OnShimDownload(bool firstLoad) = 0;
    virtual void OnShimCloseRequest() = 0;
    virtual void OnShimHistoryChanged(bool back, bool forward) = 0;
  };

  // nativeView is wxWebView::GetNativeBackend(); sink must outlive the shim.
  // Null when nativeView is not a WebKit view.
  static std::unique_ptr<WebKitShim> Attach(void* nativeView, Sink& sink);
  ~WebKitShim();
  WebKitShim(const WebKitShim&) = delete;
  WebKitShim& operator=(const WebKitShim&) = delete;

  struct Impl;

private:
  explicit WebKitShim(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};
