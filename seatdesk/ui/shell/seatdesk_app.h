// The desktop's start and end: SeatdeskShell does the work and can be built
// by tests; CseatdeskApp is the thin wxApp the program runs it in.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/weakref.h>

#include "shell/main_frame.h"

namespace msgwin {
class WxLoopBackend;
}

class SeatdeskShell {
public:
  static constexpr int kExitUsage = 2;

  // The process environment the toolkit and the web views read. Before the
  // toolkit starts, while the process has no other thread: setenv races
  // every getenv of another thread.
  static void PrepareEnvironment();

  SeatdeskShell();
  ~SeatdeskShell();
  SeatdeskShell(const SeatdeskShell&) = delete;
  SeatdeskShell& operator=(const SeatdeskShell&) = delete;

  // On the wx GUI thread, the toolkit's own options already taken out of
  // `args` (the program's name left out): the message windows on the wx
  // loop, the command line, the hidden main frame, the first login queued
  // for the top-level loop. 0; an unknown option is reported on stderr and
  // in `error`, and the start goes on.
  int Init(const std::vector<std::string>& args, std::string* error = nullptr);
  // After the loop: every service released, the network stopped, the
  // message windows' backend last. Harmless when Init failed or ran twice.
  void Exit();

  // Null once the frame has gone.
  CMainFrame* GetFrame() const { return m_frame.get(); }
  // Called when the frame has closed (the program's loop ends then).
  void SetOnClosed(std::function<void()> onClosed) { m_onClosed = std::move(onClosed); }

private:
  std::unique_ptr<msgwin::WxLoopBackend> m_backend;
  wxWeakRef<CMainFrame> m_frame;
  std::function<void()> m_onClosed;
};

class CseatdeskApp : public wxApp {
public:
  bool OnInit() override;
  int OnExit() override;
  // What main returns when OnInit failed.
  int GetInitResult() const { return m_initResult; }

private:
  SeatdeskShell m_shell;
  int m_initResult = 0;
};
