// The agent desktop's entry point: process object, the toolkit with its own
// options taken out, then the application until its main frame closes.
#include <cstdio>

#include <wx/app.h>
#include <wx/init.h>

#include "msgwin_hooks.h"
#include "pelta/util/library.h"
#include "runtime/process.h"
#include "runtime/trace.h"
#include "shell/seatdesk_app.h"

extern char** environ;

namespace {

constexpr int kExitNoDisplay = 1;

class SeatdeskProcess : public PProcess {
public:
  SeatdeskProcess() : PProcess("", "seatdesk", 1, 0, ReleaseCode, 1) {}
};

} // namespace

int main(int argc, char** argv) {
  SeatdeskShell::PrepareEnvironment();
  PProcess::InitialiseArguments(argc, argv, environ);
  SeatdeskProcess process;
  // The library's hidden windows are this process's message windows.
  pelta::util::SetWindowHooks(&pelta_msgwin::MsgwinWindowHooks());

  auto* app = new CseatdeskApp;
  wxApp::SetInstance(app);
  // GTK takes its own options (--display and the like) out of the arguments
  // here; the application sees only what is left.
  if (!wxEntryStart(argc, argv)) {
    std::fprintf(stderr, "seatdesk: cannot open the display\n");
    return kExitNoDisplay;
  }
  int code = app->CallOnInit() ? app->OnRun() : app->GetInitResult();
  app->OnExit();
  wxEntryCleanup();

  pelta::util::Shutdown();
  process.Shutdown();
  PTrace::Close();
  return code;
}
