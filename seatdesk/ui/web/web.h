// CWeb: one tab's web page, a wxWebView on WebKitGTK with the script bridge.
// A page's script reaches the desktop through window.external.OnSendCmd
// (a kind-2 web message with the page's key), links with a target and
// window.open (kind-1 messages) and window.close (a close of the host's
// current tab); the page's state changes (the top document or a frame's
// loaded, a load failed, a download, back or forward availability) are told
// to its observers. GUI thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <wx/timer.h>

#include "observer/observable.h"
#include "observer/observer_list.h"
#include "web/html_ctrl.h"
#include "web/web_page.h"
#include "web/webkit_shim.h"

class wxWebViewEvent;
namespace cmd {
class IRequestQueue;
}

class CWeb : public CJsHtmlCtrl,
             public IWebPage,
             public corvane::IObservable,
             private IWebExternal,
             private WebKitShim::Sink {
public:
  // UTF-8: 网页无法打开
  static constexpr const char* kErrorTitle = "\xE7\xBD\x91\xE9\xA1\xB5\xE6\x97\xA0\xE6\xB3\x95\xE6\x89\x93\xE5\xBC\x80";
  static constexpr const char* kCloseFunction = "closeWin";
  // How long a finished load waits for its title before it is reported;
  // a title later than that still reaches the tab.
  static constexpr int kTitleWaitMs = 300;

  // Commands go to queue (held weakly). The key is fixed here.
  explicit CWeb(std::weak_ptr<cmd::IRequestQueue> queue);
  ~CWeb() override;

  // The control with url as its first load, bound to its own operations.
  bool Create(int id, wxWindow* parent, const wxRect& rect, const std::string& url);
  void SetName(const std::string& name) { m_name = name; }
  // The last state change, an IWebPage::WebEvent.
  int GetWebEvent() const { return m_webEvent; }
  // For a download: whether it was the page's first load.
  bool IsDownloadFirstLoad() const { return m_downloadFirstLoad; }

  // IWebPage
  std::string GetKey() const override { return m_key; }
  std::string GetName() const override { return m_name; }
  std::string GetHomeUrl() const override { return m_homeUrl; }
  int GetTabIndex() const override { return m_tabIndex; }
  void SetTabIndex(int index) override { m_tabIndex = index; }
  std::string GetTitle() override;
  bool CanGoBack() const override { return m_back; }
  bool CanGoForward() const override { return m_forward; }
  bool IsNavigationOk() const override { return m_navigationOk; }
  void Navigate(const std::string& url, int flags) override;
  void GoBack() override;
  void GoForward() override;
  void Refresh() override;
  CloseAnswer AskClose() override;
  void Show(bool show) override;
  void Focus() override;
  void Destroy() override;

  // corvane::IObservable
  void Attach(const std::weak_ptr<corvane::IObserver>& observer) override { m_observers.Attach(observer); }
  void Detach(const std::weak_ptr<corvane::IObserver>& observer) override { m_observers.Detach(observer); }
  void Notify() override { m_observers.Notify(this); }

  // CDocHostHandle: the page's script gets the bridge as window.external;
  // no border, the desktop's theme.
  Answer OnGetExternal(IWebExternal** external) override;
  Answer OnGetHostInfo(HostInfo* info) override;

protected:
  void OnDocumentComplete(const std::string& url) override;
  // Its loads are told by the shim, HTTP errors and titles seen to.
  void OnViewLoaded(const std::string&) override {}
  bool OnViewMade(void* nativeView) override;
  void OnBridgeMessage(const webbridge::Message& message) override;
  void DestroyView() override;

private:
  void OnTitleChanged(wxWebViewEvent& event);
  void CompleteLoad();
  void SetWebEvent(int event);
  void PostWebMsg(int kind, const std::string& text, const std::string& target);

  // IWebExternal
  void OnSendCmd(const std::string& text) override;

  // WebKitShim::Sink
  void OnShimLoadFinished() override;
  void OnShimLoadFailed() override;
  void OnShimDownload(bool firstLoad) override;
  void OnShimCloseRequest() override;
  void OnShimHistoryChanged(bool back, bool forward) override;

  std::weak_ptr<cmd::IRequestQueue> m_queue;
  corvane::tools::ObserverList m_observers;
  std::string m_key;
  std::string m_homeUrl;
  std::string m_name;
  int m_tabIndex = -1;
  bool m_back = false;
  bool m_forward = false;
  std::string m_title;
  // The title is the address, taken when the page had none yet: a title
  // that comes later replaces it.
  bool m_titleIsAddress = false;
  int m_webEvent = 0;
  bool m_downloadFirstLoad = false;
  bool m_navigationOk = false;
  bool m_completionPending = false;
  wxTimer m_titleWait;
  std::unique_ptr<WebKitShim> m_shim;
};
