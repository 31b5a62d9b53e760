// For tests that drive the wxWidgets loop under Xvfb (see
// seatdesk_add_wx_test): the wx application is started once per test
// program, before the first test.
#pragma once

class wxGUIEventLoop;

namespace msgwin::wxtest {

// Runs `loop` until it is asked to exit, or until a real-time guard (a hang,
// not a timing check) fires; false when the guard fired.
bool RunWxLoop(wxGUIEventLoop& loop);

} // namespace msgwin::wxtest
