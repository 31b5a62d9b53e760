// The handset manager over the real plug-in, the simulated handset and a
// fake device source, on a plain GUI thread with the test clock: matching,
// the question, opening and closing, retries, removals, keys and Control.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include <wx/defs.h>

#include "common/message_box.h"
#include "env/env.h"
#include "fake_device_source.h"
#include "handsetsim/test_side.h"
#include "msgwin/fault_injection.h"
#include "msgwin/message_queue.h"
#include "plugin_folder.h"
#include "runtime/tick.h"
#include "runtime/trace.h"
#include "common/window_events.h"
#include "usb/usb_phone_mgr.h"
#include "usb/usb_phone_services.h"

using namespace USBController;
using usbtest::FakeDeviceSource;
using usbtest::PluginFolder;

namespace {

using Event = std::pair<int, int>;
using Events = std::vector<Event>;

// An event as NotifyListeners receives it: its kind and a value, which is zero for opened and
// closed and the key code for a key.
const Event kOpened{ui::kUsbPhoneOpened, 0};
const Event kClosed{ui::kUsbPhoneClosed, 0};
Event Key(int code) { return {ui::kUsbPhoneKey, code}; }

// Two handsets with the same vendor and product on different ports, and a device from another
// vendor that no driver claims.
constexpr const char* kHandset1 = "usb#vid_6993&pid_b001#1-1";
constexpr const char* kHandset2 = "usb#vid_6993&pid_b001#1-2";
constexpr const char* kMemoryStick = "usb#vid_0781&pid_5567#2-1";
// A model with a hook switch.
constexpr uint32_t kHookModel = 600;
// The last four codes the simulator logs when a handset is closed, in this order; EndsWithClosing
// looks for them at the log's end.
constexpr int kClosingCodes[] = {515, 521, 519, 65535};

// Records what would be posted to the listeners, and on which thread.
class RecordingMgr : public CUsbPhoneMgr {
public:
  using CUsbPhoneMgr::CUsbPhoneMgr;

  Events events;
  bool offThread = false;

protected:
  // Records before forwarding, so the list fills whether or not listeners exist; offThread latches
  // true if any call comes from a thread other than the one that built the manager.
  void NotifyListeners(int wparam, int lparam) override {
    events.emplace_back(wparam, lparam);
    offThread |= std::this_thread::get_id() != m_gui;
    CUsbPhoneMgr::NotifyListeners(wparam, lparam);
  }

private:
  std::thread::id m_gui = std::this_thread::get_id();
};

size_t Count(const std::vector<int>& codes, int code) { return size_t(std::count(codes.begin(), codes.end(), code)); }

// False for a log shorter than the closing sequence, so std::equal never starts before begin.
bool EndsWithClosing(const std::vector<int>& codes) {
  return codes.size() >= std::size(kClosingCodes) &&
         std::equal(std::begin(kClosingCodes), std::end(kClosingCodes), codes.end() - std::size(kClosingCodes));
}

class UsbPhoneMgrTest : public ::testing::Test {
protected:
  // Each test starts with a reset simulator set to the hook model and the real plug-in in the
  // folder. The message box is replaced so that a question is counted and answered with m_answer
  // instead of being shown.
  void SetUp() override {
    handsetsim::Reset();
    handsetsim::SetModel(kHookModel);
    m_folder.AddHandsetPlugin();
    m_previousBox = ui::SetMessageBoxFn([this](wxWindow* parent, const wxString& text, const wxString& caption,
                                               long style) {
      ++m_asked;
      m_askedText = text;
      m_askedCaption = caption;
      m_askedStyle = style;
      m_askedParent = parent;
      return m_answer;
    });
  }
  // The manager is destroyed while the test's message box is still installed, and only then is the
  // previous box restored.
  void TearDown() override {
    m_manager.reset();
    ui::SetMessageBoxFn(m_previousBox);
  }

  // Each call replaces any earlier manager, which is destroyed after the new one is built.
  // m_devices points into the source the manager now owns, so it is valid only while m_manager
  // lives.
  RecordingMgr& Make() {
    auto source = std::make_unique<FakeDeviceSource>();
    m_devices = source.get();
    m_manager = std::make_unique<RecordingMgr>(std::move(source), m_folder.Path());
    return *m_manager;
  }
  // What the source posted and the retry timer made due, handled on this thread.
  void Dispatch() { msgwin::DispatchPending(); }
  void Plug(const char* path) {
    m_devices->Plug(path);
    Dispatch();
  }
  void Unplug(const char* path) {
    m_devices->Unplug(path);
    Dispatch();
  }
  void Clear() {
    handsetsim::ClearLog();
    m_manager->events.clear();
  }

  // Retries are driven by advancing this clock, not by waiting.
  rt::TestClock m_clock;
  PluginFolder m_folder;
  FakeDeviceSource* m_devices = nullptr;
  std::unique_ptr<RecordingMgr> m_manager;
  ui::MessageBoxFn m_previousBox;
  int m_answer = wxID_OK;
  int m_asked = 0;
  wxString m_askedText, m_askedCaption;
  long m_askedStyle = 0;
  // A non-null sentinel, so the later check for a null parent proves the box was really called
  // with nullptr.
  wxWindow* m_askedParent = reinterpret_cast<wxWindow*>(1);
};

} // namespace

TEST_F(UsbPhoneMgrTest, StartsWithItsWindowAndPluginsAndNothingOpen) {
  RecordingMgr& manager = Make();
  EXPECT_TRUE(manager.HasWindow());
  EXPECT_TRUE(m_devices->Watched());
  EXPECT_EQ(manager.Loader().Drivers().size(), 1u);
  EXPECT_TRUE(manager.DeviceMap().empty());
  EXPECT_TRUE(handsetsim::Calls().empty());
  // No retry timer is pending before any device has arrived.
  EXPECT_FALSE(msgwin::NextTimerDelay());
}

TEST_F(UsbPhoneMgrTest, MatchesHandsetsWhateverTheCaseOfTheirPath) {
  struct Case {
    const char* path;
    const char* mapped; // null: not a handset
  };
  const Case cases[] = {
      {"usb#vid_6993&pid_b001#1-1", "usb#vid_6993&pid_b001#1-1"},
      {"USB#VID_6993&PID_B001#1-1.2", "usb#vid_6993&pid_b001#1-1.2"},
      {"usb#Vid_6993&Pid_B001#3-1", "usb#vid_6993&pid_b001#3-1"},
      {"usb#vid_6993&pid_b002#1-1", nullptr},
      {kMemoryStick, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    RecordingMgr& manager = Make();
    m_devices->Plug(c.path); // not dispatched: the scan is made here
    // ScanDevices returns the driver of a newly mapped handset and nullptr when nothing is new,
    // and the map key is the path in lower case.
    IPluginUSBDriver* driver = manager.ScanDevices();
    if (!c.mapped) {
      EXPECT_EQ(driver, nullptr);
      EXPECT_TRUE(manager.DeviceMap().empty());
      continue;
    }
    EXPECT_EQ(driver, manager.Loader().Drivers().at(0));
    ASSERT_EQ(manager.DeviceMap().size(), 1u);
    EXPECT_EQ(manager.DeviceMap().begin()->first, c.mapped);
    // Known now: a second scan finds nothing new.
    EXPECT_EQ(manager.ScanDevices(), nullptr);
  }
}

TEST_F(UsbPhoneMgrTest, ArrivalAsksOnceAndOpensTwoHandsetsOfOneDriverTwice) {
  RecordingMgr& manager = Make();
  m_devices->Plug(kHandset1);
  m_devices->Plug(kHandset2);
  // Both plugs come before a single dispatch, so the two arrival notices are handled one right
  // after the other.
  Dispatch();
  // The first notice's scan found both and asked; the second met known paths.
  EXPECT_EQ(m_asked, 1);
  EXPECT_EQ(m_askedText, wxString(L"已经检测到USB外设设备，是否启用?"));
  EXPECT_EQ(m_askedCaption, wxString(L"翠岭呼叫中心座席 USB外设控制"));
  EXPECT_EQ(m_askedStyle, wxOK | wxCANCEL | wxICON_QUESTION);
  EXPECT_EQ(m_askedParent, nullptr);
  ASSERT_EQ(manager.DeviceMap().size(), 2u);
  // Both paths map to the same driver object, yet the simulator logged two registrations, one open
  // per handset.
  EXPECT_EQ(manager.DeviceMap().at(kHandset1), manager.DeviceMap().at(kHandset2));
  EXPECT_EQ(Count(handsetsim::Codes(), YL_REGISTER_CALLBACK), 2u);
  EXPECT_EQ(manager.events, (Events{kOpened, kOpened}));

  // A further arrival while both are mapped asks nothing and opens nothing.
  Clear();
  // The memory stick matches no driver, so this arrival's scan finds nothing new.
  Plug(kMemoryStick);
  EXPECT_EQ(m_asked, 1);
  EXPECT_TRUE(handsetsim::Calls().empty());
  EXPECT_TRUE(manager.events.empty());
}

TEST_F(UsbPhoneMgrTest, SecondHandsetArrivingLaterIsMappedWithoutAQuestion) {
  RecordingMgr& manager = Make();
  Plug(kHandset1);
  Clear();
  // m_asked stays at 1 from the first plug: the later handset is only mapped, with no registration
  // and no opened event.
  Plug(kHandset2);
  EXPECT_EQ(m_asked, 1);
  EXPECT_EQ(manager.DeviceMap().size(), 2u);
  EXPECT_TRUE(handsetsim::Calls().empty());
  EXPECT_TRUE(manager.events.empty());
}

TEST_F(UsbPhoneMgrTest, CancelClosesTheHandset) {
  m_answer = wxID_CANCEL;
  RecordingMgr& manager = Make();
  Plug(kHandset1);
  EXPECT_EQ(m_asked, 1);
  // Cancel closes the handset: one closed event, no registration, and the simulator's log ends
  // with the closing codes.
  EXPECT_EQ(manager.events, (Events{kClosed}));
  EXPECT_EQ(Count(handsetsim::Codes(), YL_REGISTER_CALLBACK), 0u);
  EXPECT_TRUE(EndsWithClosing(handsetsim::Codes()));
  // AskToEnable returns 0 on cancel and 1 on OK, and only the OK registers the callback.
  EXPECT_EQ(manager.AskToEnable(), 0);
  m_answer = wxID_OK;
  EXPECT_EQ(manager.AskToEnable(), 1);
  EXPECT_TRUE(handsetsim::HasCallback());
}

TEST_F(UsbPhoneMgrTest, RemovalClosesReloadsAndRemapsSilently) {
  RecordingMgr& manager = Make();
  Plug(kHandset1);
  Plug(kHandset2);
  ASSERT_EQ(manager.DeviceMap().size(), 2u);
  Clear();
  Unplug(kHandset1);
  // Both entries closed, the plug-in released (its callback gone) and loaded
  // anew; the handset still present is mapped again but neither asked about
  // nor opened.
  EXPECT_EQ(manager.events, (Events{kClosed, kClosed}));
  EXPECT_FALSE(handsetsim::HasCallback());
  EXPECT_EQ(m_asked, 1);
  EXPECT_EQ(Count(handsetsim::Codes(), YL_REGISTER_CALLBACK), 1u); // the release's unregistration
  ASSERT_EQ(manager.DeviceMap().size(), 1u);
  EXPECT_EQ(manager.DeviceMap().begin()->first, kHandset2);
  // The remaining entry points at the driver from the fresh load, the one the loader holds now.
  EXPECT_EQ(manager.DeviceMap().begin()->second, manager.Loader().Drivers().at(0));
}

TEST_F(UsbPhoneMgrTest, RemovingAnotherDeviceChangesNothing) {
  RecordingMgr& manager = Make();
  Plug(kHandset1);
  Plug(kMemoryStick);
  const IPluginUSBDriver* driver = manager.DeviceMap().at(kHandset1);
  Clear();
  Unplug(kMemoryStick);
  // Neither removal touches a mapped path, so no close and no reload follow.
  Unplug("usb#vid_6993&pid_b001#9-9"); // a handset never mapped
  EXPECT_TRUE(manager.events.empty());
  EXPECT_TRUE(handsetsim::Calls().empty());
  EXPECT_TRUE(handsetsim::HasCallback());
  EXPECT_EQ(manager.DeviceMap().at(kHandset1), driver);
  EXPECT_EQ(manager.Loader().Drivers().at(0), driver);
}

TEST_F(UsbPhoneMgrTest, RefusedOpenIsRetriedEverySecondUntilItOpens) {
  handsetsim::RefuseRegistrations(true);
  RecordingMgr& manager = Make();
  Plug(kHandset1);
  EXPECT_TRUE(manager.events.empty());
  // With registrations refused the handset is mapped but no opened event goes out, and a retry
  // timer is armed at kRetryPeriodMs.
  EXPECT_EQ(msgwin::NextTimerDelay(), CUsbPhoneMgr::kRetryPeriodMs);

  m_clock.Advance(CUsbPhoneMgr::kRetryPeriodMs);
  Dispatch();
  EXPECT_TRUE(manager.events.empty());
  // Two registrations logged in all, the attempt made at plug time and this retry, and the timer
  // is armed again.
  EXPECT_EQ(Count(handsetsim::Codes(), YL_REGISTER_CALLBACK), 2u);
  EXPECT_EQ(msgwin::NextTimerDelay(), CUsbPhoneMgr::kRetryPeriodMs);

  handsetsim::RefuseRegistrations(false);
  m_clock.Advance(CUsbPhoneMgr::kRetryPeriodMs);
  Dispatch();
  EXPECT_EQ(manager.events, (Events{kOpened}));
  EXPECT_TRUE(handsetsim::HasCallback());
  // The timer stopped with the first success.
  EXPECT_FALSE(msgwin::NextTimerDelay());
  handsetsim::ClearLog();
  // Five more periods pass with no registration, so nothing retries after the success.
  m_clock.Advance(5 * CUsbPhoneMgr::kRetryPeriodMs);
  Dispatch();
  EXPECT_EQ(Count(handsetsim::Codes(), YL_REGISTER_CALLBACK), 0u);
  EXPECT_EQ(manager.events, (Events{kOpened}));
}

TEST_F(UsbPhoneMgrTest, KeysFromTheDeviceThreadReachListenersOnThisThreadInOrder) {
  RecordingMgr& manager = Make();
  Plug(kHandset1);
  Clear();
  // Call mode 2 (a call offered): lifting the handset answers.
  manager.Control(2, 2, "13800138000");
  for (int key : {129, 130, 139, 143})
    handsetsim::PressKey(key);
  handsetsim::Hook(true);
  // Waits for the simulator, so every key has been posted before the check that none was handled
  // yet.
  handsetsim::WaitIdle();
  EXPECT_TRUE(manager.events.empty()); // posted, not yet handled
  Dispatch();
  // Events arrive in press order; 129 and 130 come back unchanged, 139 as 138, 143 as 51, and the
  // lift of the hook as 52 then 48.
  EXPECT_EQ(manager.events, (Events{Key(129), Key(130), Key(138), Key(51), Key(52), Key(48)}));
  EXPECT_FALSE(manager.offThread);
}

TEST_F(UsbPhoneMgrTest, ControlReachesEveryMappedHandsetsDisplay) {
  RecordingMgr& manager = Make();
  EXPECT_EQ(manager.Control(1, 0, "nobody"), 1); // nothing mapped: nothing sent
  EXPECT_TRUE(handsetsim::Calls().empty());
  Plug(kHandset1);
  Plug(kHandset2);
  Clear();
  manager.Control(1, 0, "坐席 8001");
  EXPECT_EQ(handsetsim::Display(), "坐席 8001");
  // Code 8204 is logged once for each mapped handset, twice here, as the same text goes to both.
  EXPECT_EQ(Count(handsetsim::Codes(), 8204), 2u);
  manager.Control(1, 0, nullptr);
  EXPECT_EQ(handsetsim::Display(), "");
}

TEST_F(UsbPhoneMgrTest, DestroyedWhileKeysArrive) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    RecordingMgr& manager = Make();
    Plug(kHandset1);
    ASSERT_EQ(manager.events, (Events{kOpened}));
    std::atomic<bool> stop{false};
    // The presser keeps pressing while the manager is destroyed, so destruction overlaps with keys
    // arriving from the device side.
    std::thread presser([&] {
      while (!stop)
        handsetsim::PressKey(128 + round % 10);
    });
    // Waits for at least 40 logged codes, so keys are surely flowing before the dispatch and the
    // reset.
    while (handsetsim::Codes().size() < 40)
      std::this_thread::yield();
    Dispatch();
    // Destroying the manager must take the simulator's callback away, which is checked while the
    // presser is still running.
    m_manager.reset();
    EXPECT_FALSE(handsetsim::HasCallback());
    stop = true;
    presser.join();
    handsetsim::WaitIdle();
    // Keys posted before the reset are dispatched now with no manager left; the round passes if
    // this returns.
    Dispatch();
    handsetsim::Reset();
    handsetsim::SetModel(kHookModel);
  }
}

TEST_F(UsbPhoneMgrTest, WithoutAWindowPluginsStillLoadAndScansStillWork) {
  // Window creation fails only while the manager is being built. Without a window the source is
  // never watched and no retry timer is armed, yet the plug-ins load and a direct scan still maps
  // the handset.
  msgwin::fault::FailWindowCreation(true);
  RecordingMgr& manager = Make();
  msgwin::fault::FailWindowCreation(false);
  EXPECT_FALSE(manager.HasWindow());
  EXPECT_FALSE(m_devices->Watched());
  EXPECT_EQ(manager.Loader().Drivers().size(), 1u);
  handsetsim::RefuseRegistrations(true);
  m_devices->Plug(kHandset1);
  EXPECT_NE(manager.ScanDevices(), nullptr);
  // The box answers OK, so AskToEnable returns 1 although registrations are refused, and no retry
  // timer follows.
  EXPECT_EQ(manager.AskToEnable(), 1);
  EXPECT_FALSE(msgwin::NextTimerDelay());
}

TEST_F(UsbPhoneMgrTest, NoNoticesFromTheSystemIsSaid) {
  PTrace::Capture trace(1);
  auto source = std::make_unique<FakeDeviceSource>();
  source->RefuseWatching();
  // Built with a source that refuses watching, the manager must log the warning during
  // construction.
  CUsbPhoneMgr manager(std::move(source), m_folder.Path());
  EXPECT_TRUE(trace.Contains("WARN\tCUsbPhoneMgr handsets plugged in later are not noticed"));
}

// The services keep a single manager in qel::env::g_usbPhoneMgr; the first release clears any left
// over by earlier tests, and releasing twice is accepted.
TEST(UsbPhoneServices, OneManagerUntilReleased) {
  int asked = 0;
  const auto previousBox = ui::SetMessageBoxFn([&](wxWindow*, const wxString&, const wxString&, long) {
    ++asked;
    return wxID_OK;
  });
  ReleaseUsbPhoneManager();
  // The system's devices and the plug-ins beside this program: no handset.
  ServeUsbHandsets();
  CUsbPhoneMgr* manager = qel::env::g_usbPhoneMgr;
  ASSERT_NE(manager, nullptr);
  // With no handset present, the question box is never shown.
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(manager->DeviceMap().empty());
  EXPECT_EQ(GetUsbPhoneManager(), manager);
  EXPECT_EQ(qel::env::g_usbPhoneMgr, manager);
  ReleaseUsbPhoneManager();
  EXPECT_EQ(qel::env::g_usbPhoneMgr, nullptr);
  ReleaseUsbPhoneManager();
  ui::SetMessageBoxFn(previousBox);
}
