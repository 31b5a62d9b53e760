// The binding of a CDocHostHandle to a new web view: CDocHostOccManager
// holds the handler that views made from now on are bound to (CHtmlCtrl::
// Create installs one for each control it makes), and a CDocHostOleControlSite
// is one view's binding, forwarding what WebKitGTK asks of its host to the
// handler for as long as the site lives. GUI thread only; no GTK type shows.
#pragma once

#include <functional>
#include <memory>
#include <string>

class CDocHostHandle;

class CDocHostOleControlSite {
public:
  // nativeView is wxWebView::GetNativeBackend(); handler is not owned and
  // must outlive the site. Null when nativeView is not a WebKit view.
  static std::unique_ptr<CDocHostOleControlSite> Bind(void* nativeView, CDocHostHandle& handler);
  ~CDocHostOleControlSite();
  CDocHostOleControlSite(const CDocHostOleControlSite&) = delete;
  CDocHostOleControlSite& operator=(const CDocHostOleControlSite&) = delete;

  CDocHostHandle& Handler() const;
  // Runs script in every frame of the view at document start, before the
  // page's own.
  void AddUserScript(const std::string& script);
  // What the page's scripts post to window.webkit.messageHandlers.<name>
  // goes to deliver, as text, from the event loop, for as long as the site
  // lives. Registered at once, with no script run and no wait; one per
  // site. false when the view has gone or the name is taken.
  using MessageSink = std::function<void(const std::string& message)>;
  bool AddMessageHandler(const std::string& name, MessageSink deliver);

  struct Impl;

private:
  explicit CDocHostOleControlSite(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

class CDocHostOccManager {
public:
  explicit CDocHostOccManager(CDocHostHandle& handler) : m_handler(handler) {}
  std::unique_ptr<CDocHostOleControlSite> CreateSite(void* nativeView) const {
    return CDocHostOleControlSite::Bind(nativeView, m_handler);
  }

  // The manager new views are bound by; each install replaces the one before.
  static void Install(std::shared_ptr<CDocHostOccManager> manager);
  static std::shared_ptr<CDocHostOccManager> Current();

private:
  CDocHostHandle& m_handler;
};
