// For tests that drive the wxWidgets loop under Xvfb (see
// seatdesk_add_wx_test): the wx application is started once per test
// program, before the first test. Its leak checker is told what the GUI
// libraries keep for the life of a process.
#pragma once

class wxGUIEventLoop;

namespace msgwin::wxtest {

// Runs `loop` until it is asked to exit, or until a real-time guard (a hang,
// not a timing check) fires; false when the guard fired.
bool RunWxLoop(wxGUIEventLoop& loop);

// The leak checker's suppressions (its file form) for GTK, GLib, D-Bus and
// WebKit: a test hands them to the GUI programs it starts, too.
const char* GuiLeakSuppressions();

} // namespace msgwin::wxtest
