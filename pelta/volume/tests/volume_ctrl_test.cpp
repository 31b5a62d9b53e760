// The mixer volume control on the test control plug-in: rounding, the
// fallbacks to the wave-out and microphone lines, failed opens that leave
// nothing behind, notices of changes made through another handle, and the
// statics that prepare the microphone.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "mixer_test/applet.h"
#include "mixer_test/test_asoundrc.h"
#include "msgwin/message_window.h"
#include "msgwin/plain_loop.h"
#include "msgwin_hooks.h"
#include "pelta/io/volume_ctrl.h"
#include "runtime/trace.h"
#include "testsupport/eventually.h"

using namespace pelta;
using namespace pelta::io;
using mixer_test::Applet;

namespace {

constexpr const char* kNotifyClass = "VolumeTestNotify";

// The msgwin hooks, counting the windows the library creates and destroys.
std::atomic<int> g_created{0};
std::atomic<int> g_destroyed{0};
// Each hook forwards to the msgwin hooks, but only windows that were really created and really
// destroyed are counted, so equal counters mean every window the library made was destroyed again.
const util::WindowHooks kCountingHooks{
    [](const char* c) { return pelta_msgwin::MsgwinWindowHooks().isClassRegistered(c); },
    [](const char* c) { return pelta_msgwin::MsgwinWindowHooks().registerClass(c); },
    [](const char* c, util::WindowProc proc, void* context) {
      const auto w = pelta_msgwin::MsgwinWindowHooks().createWindow(c, proc, context);
      g_created += w != 0;
      return w;
    },
    [](util::WindowHandle w) {
      const bool ok = pelta_msgwin::MsgwinWindowHooks().destroyWindow(w);
      g_destroyed += ok;
      return ok;
    },
    [](util::WindowHandle w, unsigned m, std::intptr_t wp, std::intptr_t lp) {
      return pelta_msgwin::MsgwinWindowHooks().postMessage(w, m, wp, lp);
    },
};

// One forwarded change notice: the tests compare wparam with the control's handle and expect
// lparam to be the same positive value each time.
struct Notice {
  std::intptr_t wparam;
  std::intptr_t lparam;
};

class VolumeControl : public ::testing::Test {
protected:
  // Runs once for the suite: the test mixer configuration is installed in its own directory and
  // XDG_CONFIG_HOME is pointed at it before any device is opened, and the class of the notice
  // window is registered.
  static void SetUpTestSuite() {
    const auto dir = mixer_test::TestAsoundrcDir("pelta_volume");
    mixer_test::InstallTestAsoundrc(dir);
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    msgwin::RegisterWindowClass(kNotifyClass);
  }

  // Installs the counting hooks and zeroes both counters before each test, then makes the window
  // that records every kControlChange message as a Notice.
  void SetUp() override {
    ASSERT_TRUE(util::SetWindowHooks(&kCountingHooks));
    g_created = 0;
    g_destroyed = 0;
    notify = msgwin::CreateWindow(kNotifyClass, [this](unsigned m, msgwin::WParam w, msgwin::LParam l) {
      if (m == IVolumeCtrl::kControlChange)
        notices.push_back({w, l});
      return msgwin::LResult(0);
    });
    ASSERT_NE(notify, 0u);
  }

  void TearDown() override {
    msgwin::DestroyWindow(notify);
    util::SetWindowHooks(nullptr);
  }

  // Pumps the loop until at least `count` notices are in, or gives false once testsupport::kWaitMs
  // passes; it cannot see extra notices, so tests that must rule them out call Settle and check
  // the size exactly.
  bool AwaitNotices(size_t count) {
    return loop.RunUntil([&] { return notices.size() >= count; }, testsupport::kWaitMs);
  }
  // Serves whatever is already on its way for a moment.
  void Settle() {
    // The predicate is never true, so this always runs the full 200 ms and delivers notices still
    // in flight.
    loop.RunUntil([] { return false; }, 200);
  }

  // EXPECT rather than ASSERT: a failed open is reported with the device name and the unopened
  // control is still returned.
  std::shared_ptr<IVolumeCtrl> OpenOn(const char* device, bool capture, util::WindowHandle window = 0) {
    auto ctl = IVolumeCtrl::New();
    EXPECT_TRUE(ctl->Open(device, capture, window)) << device;
    return ctl;
  }

  msgwin::PlainLoop loop;
  msgwin::WindowHandle notify = 0;
  std::vector<Notice> notices;
};

} // namespace

TEST_F(VolumeControl, RoundsBothWays) {
  Applet applet(mixer_test::kFull);
  // On the 0..65535 scale 32768 reads back as 50: 3276800 / 65535 is 50 with remainder 50, not
  // above half the range, so it is not rounded up.
  ASSERT_TRUE(applet.Set("Master Playback Volume", 32768));
  auto ctl = OpenOn(mixer_test::kFull, false);
  EXPECT_EQ(ctl->GetVolume(), 50u);
  const struct {
    unsigned percent;
    long written;
    unsigned readBack;
  } cases[] = {
      {50, 32767, 50}, {1, 655, 1}, {99, 64880, 99}, {100, 65535, 100}, {0, 0, 0}, {150, 65535, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.percent);
    ASSERT_TRUE(ctl->SetVolume(c.percent));
    EXPECT_EQ(applet.Get("Master Playback Volume", 0), c.written);
    EXPECT_EQ(applet.Get("Master Playback Volume", 1), c.written);
    EXPECT_EQ(ctl->GetVolume(), c.readBack);
  }

  // 25% of 65535 is 16383 remainder 75, rounded up to 16384.
  auto capture = OpenOn(mixer_test::kFull, true);
  ASSERT_TRUE(capture->SetVolume(25));
  EXPECT_EQ(applet.Get("Capture Volume"), 16384);
}

TEST_F(VolumeControl, EqualMinimumAndMaximumReadsZero) {
  // Minimum equals maximum, so GetVolume has no range and gives 0, and SetVolume writes the
  // minimum, which reads back as 100.
  auto ctl = OpenOn(mixer_test::kFlat, false);
  EXPECT_EQ(ctl->GetVolume(), 0u);
  EXPECT_TRUE(ctl->SetVolume(60));
  EXPECT_EQ(Applet(mixer_test::kFlat).Get("Master Playback Volume"), 100);
}

TEST_F(VolumeControl, OutOfRangeValuesClampToTheScale) {
  Applet applet(mixer_test::kPlain);
  auto ctl = OpenOn(mixer_test::kPlain, false, notify);
  // Values outside the control's range are clamped before scaling, so -5 reads as 0% and 70000 as
  // 100%. Each change is made through another handle and awaited as a notice, since that is when
  // the cache is re-read.
  ASSERT_TRUE(applet.Set("Master Playback Volume", -5));
  ASSERT_TRUE(AwaitNotices(1));
  EXPECT_EQ(ctl->GetVolume(), 0u);
  ASSERT_TRUE(applet.Set("Master Playback Volume", 70000));
  ASSERT_TRUE(AwaitNotices(2));
  EXPECT_EQ(ctl->GetVolume(), 100u);
}

TEST_F(VolumeControl, FallsBackToWaveOutAndMicrophone) {
  const struct {
    bool capture;
    const char* element;
  } cases[] = {{false, "PCM Playback Volume"}, {true, "Mic Capture Volume"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.element);
    PTrace::Capture trace(0);
    // The destination has no volume control of its own, so the first search logs the failed lookup
    // and the source line's volume is used; 100% writes its maximum.
    auto ctl = OpenOn(mixer_test::kFallback, c.capture);
    EXPECT_TRUE(trace.Contains("ERR\tGetMixerLineControls\tmixerGetLineControls err="));
    ASSERT_TRUE(ctl->SetVolume(100));
    EXPECT_EQ(Applet(mixer_test::kFallback).Get(c.element), 65535);
  }
}

TEST_F(VolumeControl, FailedOpensLeaveNothingBehind) {
  for (const bool capture : {false, true}) {
    SCOPED_TRACE(capture);
    PTrace::Capture trace(0);
    auto ctl = IVolumeCtrl::New();
    // kBare fails both searches: the destination's own lookup with err=-2, then the source search.
    // Each failing step calls Close, so nothing stays open and the hidden window is destroyed
    // again.
    EXPECT_FALSE(ctl->Open(mixer_test::kBare, capture, notify));
    EXPECT_TRUE(trace.Contains("ERR\tGetMixerLineControls\tmixerGetLineControls err=-2"));
    EXPECT_TRUE(trace.Contains("ERR\tGetMixerLineControls\tmxline.cConnections=0"));
    EXPECT_FALSE(ctl->IsOpen());
    EXPECT_EQ(ctl->GetHandle(), 0u);
    EXPECT_EQ(ctl->GetVolume(), 0u);
    EXPECT_FALSE(ctl->SetVolume(10));
    EXPECT_EQ(g_created.load(), g_destroyed.load());
  }
}

TEST_F(VolumeControl, UnknownDeviceCreatesNoWindow) {
  PTrace::Capture trace(0);
  auto ctl = IVolumeCtrl::New();
  // The device is looked up before the hidden window is made, so an unknown name creates none.
  EXPECT_FALSE(ctl->Open("no such device", false, notify));
  EXPECT_TRUE(trace.Contains("device not found"));
  EXPECT_EQ(g_created.load(), 0);
}

TEST_F(VolumeControl, WithoutHooksNoWindowClass) {
  // With no hooks installed the class cannot be registered. A hook set without postMessage is
  // refused as a whole, so the second open fails the same way.
  util::SetWindowHooks(nullptr);
  PTrace::Capture trace(0);
  auto ctl = IVolumeCtrl::New();
  EXPECT_FALSE(ctl->Open(mixer_test::kFull, false, notify));
  EXPECT_TRUE(trace.Contains("failed to register window class"));
  util::WindowHooks partial = kCountingHooks;
  partial.postMessage = nullptr;
  EXPECT_FALSE(util::SetWindowHooks(&partial));
  EXPECT_FALSE(ctl->Open(mixer_test::kFull, false, notify));
}

TEST_F(VolumeControl, NoticeForEachDistinctChangeMadeElsewhere) {
  Applet applet(mixer_test::kFull);
  ASSERT_TRUE(applet.Set("Master Playback Volume", 0));
  auto ctl = OpenOn(mixer_test::kFull, false, notify);
  ASSERT_NE(ctl->GetHandle(), 0u);
  // Each notice is awaited before the next change: changes that arrive
  // together are taken in together, and only the value they end at is new.
  ASSERT_TRUE(applet.Set("Master Playback Volume", 1000));
  ASSERT_TRUE(AwaitNotices(1));
  // The repeated 1000 leaves the value as the cache already has it, so only 2000 brings the second
  // notice.
  ASSERT_TRUE(applet.Set("Master Playback Volume", 1000));
  ASSERT_TRUE(applet.Set("Master Playback Volume", 2000));
  ASSERT_TRUE(AwaitNotices(2));
  // Its own change is no notice; the next change made elsewhere is.
  ASSERT_TRUE(ctl->SetVolume(10));
  ASSERT_TRUE(applet.Set("Master Playback Volume", 3000));
  ASSERT_TRUE(AwaitNotices(3));
  // A change of another element is no notice either.
  ASSERT_TRUE(applet.Set("PCM Playback Volume", 5));
  // Lets any late notice arrive before the exact count below.
  Settle();
  ASSERT_EQ(notices.size(), 3u);
  for (const auto& n : notices) {
    // Every notice carries this control's handle and the same positive control id.
    EXPECT_EQ(n.wparam, std::intptr_t(ctl->GetHandle()));
    EXPECT_EQ(n.lparam, notices[0].lparam);
    EXPECT_GT(n.lparam, 0);
  }
  // 3000 of 65535 is 300000 / 65535 = 4 remainder 37860, above half the range, so 5%.
  EXPECT_EQ(ctl->GetVolume(), 5u);
}

TEST_F(VolumeControl, NoNoticeAfterClose) {
  Applet applet(mixer_test::kFull);
  auto first = OpenOn(mixer_test::kFull, false, notify);
  const auto firstHandle = first->GetHandle();
  // Close destroys the hidden window and zeroes the handle.
  first->Close();
  EXPECT_FALSE(first->IsOpen());
  EXPECT_EQ(first->GetHandle(), 0u);
  EXPECT_EQ(g_created.load(), g_destroyed.load());
  ASSERT_TRUE(applet.Set("Master Playback Volume", 4000));
  auto second = OpenOn(mixer_test::kFull, false, notify);
  // Handles come from a counter that only grows, so the reopened control never gets the first
  // one's handle.
  EXPECT_NE(second->GetHandle(), firstHandle);
  ASSERT_TRUE(applet.Set("Master Playback Volume", 4100));
  ASSERT_TRUE(AwaitNotices(1));
  // Only the second control reports the change; the closed one forwards nothing.
  Settle();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].wparam, std::intptr_t(second->GetHandle()));
}

TEST_F(VolumeControl, StaticsPrepareTheMicrophone) {
  for (const char* device : {mixer_test::kFull, mixer_test::kPlain}) {
    SCOPED_TRACE(device);
    // kFull selects its capture input through the "Capture Source" item list, kPlain through
    // per-input switches; the pointers are compared, not the text.
    const bool exclusive = device == mixer_test::kFull;
    Applet applet(device);
    ASSERT_TRUE(applet.Set("Mic Playback Switch", 1));
    // Starts from the opposite state: mic audible on playback and capture set to another input.
    ASSERT_TRUE(exclusive ? applet.SetItem("Capture Source", 1) : applet.Set("Mic Capture Switch", 0));

    // Sets the mute of the speakers' mic source to 1, which the applet shows as the playback
    // switch turned off.
    EXPECT_TRUE(IVolumeCtrl::MuteMicrophoneInDstSpeaks(device));
    EXPECT_EQ(applet.Get("Mic Playback Switch"), 0);
    EXPECT_TRUE(IVolumeCtrl::SelectMicrophoneInDstWaveIn(device));
    // A single-choice selector moves to the mic item; a multiple one turns the mic on and leaves
    // the other inputs as they were.
    if (exclusive) {
      EXPECT_EQ(applet.GetItem("Capture Source"), 0u); // Mic
    } else {
      EXPECT_EQ(applet.Get("Mic Capture Switch"), 1);
      EXPECT_EQ(applet.Get("Line Capture Switch"), 1); // left as it was
    }
  }
  PTrace::Capture trace(0);
  // Each static fails where Open would: an unknown device, no matching line on kBare, and a listed
  // device whose mixer will not open.
  EXPECT_FALSE(IVolumeCtrl::MuteMicrophoneInDstSpeaks("no such device"));
  EXPECT_FALSE(IVolumeCtrl::SelectMicrophoneInDstWaveIn("no such device"));
  EXPECT_TRUE(trace.Contains("ERR\tVolumeCtrl::SelectMicrophoneInDstWaveIn\tdevice not found"));
  EXPECT_FALSE(IVolumeCtrl::MuteMicrophoneInDstSpeaks(mixer_test::kBare));
  EXPECT_FALSE(IVolumeCtrl::SelectMicrophoneInDstWaveIn(mixer_test::kBare));
  EXPECT_FALSE(IVolumeCtrl::MuteMicrophoneInDstSpeaks("null"));
  EXPECT_TRUE(trace.Contains("ERR\tVolumeCtrl::MuteMicrophoneInDstSpeaks\tmixerOpen err="));
}
