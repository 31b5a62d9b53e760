// The wx application every wx test program runs on, and the leak checker's
// view of the GUI libraries.
#include "msgwin/testing/wx_test_loop.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/timer.h>

// GTK, GLib, D-Bus and WebKit keep process-lifetime allocations that the leak
// checker reports; our own code is not covered by these.
extern "C" const char* __lsan_default_suppressions() { return msgwin::wxtest::GuiLeakSuppressions(); }

namespace {

constexpr int kHangGuardMs = 20000;

class WxEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "wx_test";
    static char* argv[] = {name, nullptr};
    wxApp::SetInstance(new wxApp);
    ASSERT_TRUE(wxEntryStart(argc, argv)) << "no X display (run under cmake/xvfb-exec or xvfb-run)";
    wxTheApp->CallOnInit();
  }
  void TearDown() override { wxEntryCleanup(); }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new WxEnvironment);

} // namespace

namespace msgwin::wxtest {

bool RunWxLoop(wxGUIEventLoop& loop) {
  bool guardFired = false;
  wxTimer guard;
  guard.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    guardFired = true;
    loop.ScheduleExit();
  });
  guard.StartOnce(kHangGuardMs);
  loop.Run();
  return !guardFired;
}

const char* GuiLeakSuppressions() {
  return "leak:libdbus-1.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n"
         "leak:libfontconfig.so\n"
         "leak:libpango\n"
         "leak:libcairo.so\n"
         "leak:libatk\n"
         "leak:libjavascriptcoregtk\n"
         "leak:libwebkit2gtk\n"
         // wx keeps a copy of the arguments GTK took out.
         "leak:wxApp::Initialize\n";
}

} // namespace msgwin::wxtest
