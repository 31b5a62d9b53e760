// CDocHostHandle: how the host of a web control customises its browser, one
// operation per callback of the browser's host, in the browser's order.
// CHtmlCtrl answers them all with its defaults; a host that wants otherwise
// hands its own handler to CHtmlCtrl::Create. GUI thread only.
//
// What WebKitGTK calls, and through what:
// - OnShowContextMenu: its context-menu signal, before a menu is shown.
// - OnShowMessage: its script-dialog signal, for alert and confirm.
// - OnNewWindow: its create signal and new-window decisions (through wx's
//   new-window event, which refuses the window itself).
// - OnGetExternal: asked once, when the view is made: window.external.
// Script errors are never shown: WebKitGTK shows none and the page's later
// scripts run, so there is nothing to ask. What is never called:
// - OnDocWindowActivate, OnFrameWindowActivate: a view has no document or
//   frame window of its own to activate.
// - OnEnableModeless: WebKitGTK shows no modeless windows to switch.
// - OnFilterDataObject: its clipboard takes no data objects from a host.
// - OnGetDropTarget: WebKitGTK takes drops itself and lets nobody stand in.
// - OnGetHostInfo: it draws no border to take away and follows the desktop's theme.
// - OnGetOptionKeyPath, OnGetOverrideKeyPath: there is no registry of options.
// - OnHideUI, OnShowUI, OnUpdateUI, OnResizeBorder: no menus or tool bars to merge.
// - OnTranslateAccelerator: keys go to the view through GTK, never via a host.
// - OnTranslateUrl: a navigation can be refused, never given another address.
// - OnShowHelp: pages open no help files.
#pragma once

#include <string>

#include <wx/gdicmn.h>

// window.external, as the page's script sees it.
class IWebExternal {
public:
  virtual ~IWebExternal() = default;
  virtual void OnSendCmd(const std::string& text) = 0;
};

class CDocHostHandle {
public:
  // e_ok: done as asked; e_false: not handled; e_notImpl: the browser's own way.
  enum Answer : int { e_ok, e_false, e_notImpl, e_invalidArg, e_outOfMemory };
  struct HostInfo {
    unsigned size = 0;
    unsigned flags = 0;
  };
  static constexpr unsigned kNo3DBorder = 0x4;
  static constexpr unsigned kTheme = 0x40000;
  // What was clicked for a context menu.
  enum MenuKind : int { e_menuDefault = 0, e_menuImage = 1, e_menuControl = 2, e_menuSelection = 4, e_menuAnchor = 5 };
  enum MessageKind : int { e_alert, e_confirm };
  // A confirm's answer.
  enum MessageResult : int { e_resultOk = 1, e_resultCancel = 2 };

  virtual ~CDocHostHandle() = default;

  virtual Answer OnDocWindowActivate(bool activate) = 0;
  virtual Answer OnEnableModeless(bool enable) = 0;
  virtual Answer OnFilterDataObject(void* dataObject, void** filtered) = 0;
  virtual Answer OnFrameWindowActivate(bool activate) = 0;
  virtual Answer OnGetDropTarget(void* dropTarget, void** replacement) = 0;
  virtual Answer OnGetExternal(IWebExternal** external) = 0;
  virtual Answer OnGetHostInfo(HostInfo* info) = 0;
  virtual Answer OnGetOptionKeyPath(std::string* path) = 0;
  virtual Answer OnHideUI() = 0;
  virtual Answer OnResizeBorder(const wxRect& border, bool frameWindow) = 0;
  // at: screen coordinates. e_ok: the host has dealt with it, no menu.
  virtual Answer OnShowContextMenu(MenuKind kind, const wxPoint& at) = 0;
  virtual Answer OnShowUI(int kind) = 0;
  virtual Answer OnTranslateAccelerator(int keyCode) = 0;
  virtual Answer OnTranslateUrl(const std::string& url, std::string* translated) = 0;
  virtual Answer OnUpdateUI() = 0;
  virtual Answer OnGetOverrideKeyPath(std::string* path) = 0;
  virtual Answer OnShowHelp(const std::string& helpFile, int command, const wxPoint& at) = 0;
  // e_ok: the host has shown it, and for a confirm set result.
  virtual Answer OnShowMessage(const std::string& text, const std::string& caption, MessageKind kind,
                               int* result) = 0;
  // A page asks for a window of its own (target a frame name, or empty). No
  // second view is ever made; e_ok: the host has dealt with it.
  virtual Answer OnNewWindow(const std::string& url, const std::string& target) = 0;
};
