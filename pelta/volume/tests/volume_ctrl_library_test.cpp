// The volume control as a program sees it: libpelta.so's exports only, with
// the program's own message windows handed over through the hooks.
#include <gtest/gtest.h>

#include <cstdlib>

#include "mixer_test/applet.h"
#include "mixer_test/test_asoundrc.h"
#include "msgwin/message_window.h"
#include "msgwin/plain_loop.h"
#include "msgwin_hooks.h"
#include "pelta/io/volume_ctrl.h"
#include "testsupport/eventually.h"

using namespace pelta;

TEST(VolumeControlLibrary, NoticeReachesTheProgramsWindow) {
  const auto dir = mixer_test::TestAsoundrcDir("pelta_volume_lib");
  mixer_test::InstallTestAsoundrc(dir);
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);

  auto ctl = io::IVolumeCtrl::New();
  EXPECT_FALSE(ctl->Open(mixer_test::kFull, false, 0)) << "no hooks, no window";
  // Hooking up the program's window layer is what lets the library reach the program's windows.
  ASSERT_TRUE(util::SetWindowHooks(&pelta_msgwin::MsgwinWindowHooks()));

  ASSERT_TRUE(msgwin::RegisterWindowClass("LibraryNotify"));
  std::vector<std::intptr_t> wparams;
  // The window procedure keeps the wParam of each control-change message it receives.
  const auto notify = msgwin::CreateWindow("LibraryNotify", [&](unsigned m, msgwin::WParam w, msgwin::LParam) {
    if (m == io::IVolumeCtrl::kControlChange)
      wparams.push_back(w);
    return msgwin::LResult(0);
  });
  ASSERT_TRUE(ctl->Open(mixer_test::kFull, false, notify));
  mixer_test::Applet applet(mixer_test::kFull);
  // The volume is changed from outside the library, through a separate mixer applet.
  ASSERT_TRUE(applet.Set("Master Playback Volume", 65535));
  msgwin::PlainLoop loop;
  // Messages are dispatched until the notice arrives or the wait runs out.
  ASSERT_TRUE(loop.RunUntil([&] { return !wparams.empty(); }, testsupport::kWaitMs));
  // The wParam identifies the control that raised the notice.
  EXPECT_EQ(wparams[0], std::intptr_t(ctl->GetHandle()));
  // 65535 is read back as 100.
  EXPECT_EQ(ctl->GetVolume(), 100u);
  ctl->Close();
  msgwin::DestroyWindow(notify);
  // The hooks are cleared last, after the control is closed and the window destroyed.
  util::SetWindowHooks(nullptr);
}
