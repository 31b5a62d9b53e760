// The two GUI-thread loops the message-window benchmarks compare: our plain
// loop and the wx event loop with the message-window backend.
#pragma once

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include <cstdlib>

#include "msgwin/plain_loop.h"
#include "msgwin/wx_loop.h"

namespace benchgui {

// Starts wx once; false without an X display.
inline bool WxReady() {
  static bool ready = [] {
    if (!std::getenv("DISPLAY"))
      return false;
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv))
      return false;
    wxTheApp->CallOnInit();
    return true;
  }();
  return ready;
}

// The GUI thread's side: a loop that runs until Stop.
struct PlainGui {
  msgwin::PlainLoop loop;
  void Run() { loop.Run(); }
  void Stop() { loop.Quit(); }
};

struct WxGui {
  wxGUIEventLoop loop;
  msgwin::WxLoopBackend backend;
  void Run() { loop.Run(); }
  void Stop() { loop.ScheduleExit(); }
};

} // namespace benchgui
