// CMainFrame: the program's one top-level window. Hidden while the agent
// logs in; after each successful login it shows a fresh main view. It logs
// in again three seconds after the session was lost on the way to the
// server, at once when the seat was taken over elsewhere, and logs out when
// it closes. A new login always starts from the top-level loop, after every
// open modal dialog has been ended, and only one login dialog is ever open.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <wx/frame.h>
#include <wx/timer.h>

class CViewMain;

class CMainFrame : public wxFrame {
public:
  static constexpr int TIMER_RELOGIN = 3000;
  static constexpr int kReloginMs = 3000;
  // What an open modal dialog ends with when a new login replaces it; no
  // dialog takes it for Cancel.
  static constexpr int kEndedForLogin = 0x7E00;
  static constexpr const char* kWindowProperty = "QEL WND STR";

  CMainFrame();
  ~CMainFrame() override;

  // Ends every open modal dialog, then runs StartLogin from the top-level
  // loop. Any thread of the GUI's; any loop.
  void BeginLogin();
  // Fresh services, the login dialog, and on success a fresh main view;
  // closes the frame when the agent gives up. Top-level loop only.
  void StartLogin();

  CViewMain* GetView() const { return m_view; }
  bool IsReloginArmed() const { return m_reloginTimer.IsRunning(); }
  bool IsLoginOpen() const { return m_loginOpen; }

  // Named data on the window.
  void SetNamedData(const std::string& name, void* data) { m_namedData[name] = data; }
  void* GetNamedData(const std::string& name) const;

  // Called once the frame has closed for good (the program ends then).
  void SetOnClosed(std::function<void()> onClosed) { m_onClosed = std::move(onClosed); }

private:
  class MainFrameHandle;

  void RunQueuedLogin();
  void ShowMainView();
  void OnClientChanged(int state, int lastResult);
  void OnTimer(wxTimerEvent& event);
  void OnUserStateTitle(int presence);
  void OnKicked();
  void OnClose(wxCloseEvent& event);

  std::shared_ptr<MainFrameHandle> m_handle;
  CViewMain* m_view = nullptr;
  wxTimer m_reloginTimer;
  // Retries a queued login until every modal loop has unwound.
  wxTimer m_loginRetry;
  bool m_loginOpen = false;
  bool m_loginQueued = false;
  bool m_kickedNotice = false;
  std::map<std::string, void*> m_namedData;
  std::function<void()> m_onClosed;
};
