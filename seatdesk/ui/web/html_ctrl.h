// CHtmlCtrl: a web view (wxWebView on WebKitGTK) as an ordinary child
// control, whose host customises it through a CDocHostHandle; it answers the
// handle's operations with its own defaults. CJsHtmlCtrl adds calling a
// function of the page's script and tells its parent of every completed
// document. GUI thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <wx/event.h>

#include "web/doc_host_handle.h"
#include "web/doc_host_site.h"

class wxWebView;
class wxWebViewEvent;
class wxWindow;
class wxWindowDestroyEvent;
namespace webbridge {
struct Message;
}

// To the parent after every completed document (a frame's too): GetInt()
// 0, GetExtraLong() 0.
wxDECLARE_EVENT(EVT_WEB_LOADED_ONCE, wxCommandEvent);
inline constexpr int WM_WEB_LOADED_ONCE = 0x137C;

class CHtmlCtrl : public CDocHostHandle, public std::enable_shared_from_this<CHtmlCtrl> {
public:
  static constexpr const char* kOptionKeyPath = "Software\\CHtmlDialog";

  CHtmlCtrl() = default;
  ~CHtmlCtrl() override;
  CHtmlCtrl(const CHtmlCtrl&) = delete;
  CHtmlCtrl& operator=(const CHtmlCtrl&) = delete;

  // The view under parent at rect (parent's client coordinates), bound to
  // handler, or to this control's own operations when null; firstUrl is its
  // first load, so that no blank page enters its history. Until that load
  // has finished the view shows parent's background where the page has not
  // drawn, never a flash of white. false: no view. It runs no event loop:
  // whatever the first load brings comes after it has returned.
  bool Create(int id, wxWindow* parent, const wxRect& rect, CDocHostHandle* handler = nullptr,
              const std::string& firstUrl = "");
  // Null before Create and once the view has gone.
  wxWebView* GetView() const { return m_view; }

  // CDocHostHandle: the defaults.
  Answer OnDocWindowActivate(bool) override { return e_notImpl; }
  Answer OnEnableModeless(bool) override { return e_notImpl; }
  Answer OnFilterDataObject(void*, void** filtered) override;
  Answer OnFrameWindowActivate(bool) override { return e_notImpl; }
  Answer OnGetDropTarget(void*, void**) override { return e_notImpl; }
  Answer OnGetExternal(IWebExternal** external) override;
  Answer OnGetHostInfo(HostInfo*) override { return e_notImpl; }
  Answer OnGetOptionKeyPath(std::string* path) override;
  Answer OnHideUI() override { return e_ok; }
  Answer OnResizeBorder(const wxRect&, bool) override { return e_notImpl; }
  Answer OnShowContextMenu(MenuKind, const wxPoint&) override { return e_notImpl; }
  Answer OnShowUI(int) override { return e_notImpl; }
  Answer OnTranslateAccelerator(int) override { return e_false; }
  Answer OnTranslateUrl(const std::string&, std::string*) override { return e_notImpl; }
  Answer OnUpdateUI() override { return e_ok; }
  Answer OnGetOverrideKeyPath(std::string*) override { return e_notImpl; }
  Answer OnShowHelp(const std::string&, int, const wxPoint&) override { return e_notImpl; }
  Answer OnShowMessage(const std::string&, const std::string&, MessageKind, int*) override { return e_notImpl; }
  Answer OnNewWindow(const std::string&, const std::string&) override { return e_notImpl; }

protected:
  // A document completed: the top one (url its address) or a frame's (url empty).
  virtual void OnDocumentComplete(const std::string& url);
  // wx's view finished its top document; a document completion unless the
  // control tells its completions otherwise.
  virtual void OnViewLoaded(const std::string& url) { OnDocumentComplete(url); }
  // The view is made and bound, before any event loop turn: false gives up.
  virtual bool OnViewMade(void* /*nativeView*/) { return true; }
  // A message of the bridge's script other than window.external's.
  virtual void OnBridgeMessage(const webbridge::Message& /*message*/) {}
  // Takes the view away; while a script call waits on it, only once the
  // call has returned.
  virtual void DestroyView();

  wxWebView* m_view = nullptr;
  // A script call is waiting on this view: it may not be destroyed under it.
  bool m_inScript = false;
  bool m_destroyAfterScript = false;

private:
  void OnScriptMessage(const std::string& text);
  void OnLoaded(wxWebViewEvent& event);
  void OnNewWindowAction(wxWebViewEvent& event);
  void OnViewDestroyed(wxWindowDestroyEvent& event);

  std::unique_ptr<CDocHostOleControlSite> m_site;
  IWebExternal* m_external = nullptr;
};

class CJsHtmlCtrl : public CHtmlCtrl {
public:
  // Calls the page's function with text arguments and waits for it (other
  // events run meanwhile). false when there is no document, no such
  // function, it raised an error, or another call is still waiting; else
  // result (when given) reads "<type>:<value>".
  bool CallScript(const std::string& function, const std::vector<std::string>& args, std::string* result);
  bool CallScript(const std::string& function, std::string* result) { return CallScript(function, {}, result); }
  // A script call is waiting somewhere: another would never see its answer.
  static bool ScriptBusy();

protected:
  void OnDocumentComplete(const std::string& url) override;

  bool m_documentLoaded = false;
};
