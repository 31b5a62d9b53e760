// Handset events reaching windows under the running wx loop (Xvfb): a
// recording window and a stand-in for the dial-out dialog listen to the
// manager while the simulated handset's keys, hook and speaker arrive on its
// own thread. Pictures of both are kept beside the test.
#include <gtest/gtest.h>

#include <thread>

#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>
#include <wx/thread.h>
#include <wx/timer.h>

#include "common/message_box.h"
#include "fake_device_source.h"
#include "handsetsim/test_side.h"
#include "msgwin/wx_loop.h"
#include "plugin_folder.h"
#include "uitest/ui_wait.h"
#include "uitest/window_shot.h"
#include "common/window_events.h"
#include "usb/usb_phone_mgr.h"

using namespace USBController;

namespace {

using Event = std::pair<int, int>;
using Events = std::vector<Event>;

constexpr const char* kHandset = "usb#vid_6993&pid_b001#1-1";
constexpr uint32_t kHookModel = 600;
constexpr int kCallOffered = 2;
constexpr int kFlagSetMode = 2;
constexpr int kPollMs = 10;
constexpr int kGiveUpPolls = 2000; // 20 s

Event Key(int code) { return {ui::kUsbPhoneKey, code}; }

// Lists every event it receives, and whether one came off the GUI thread.
class RecordingWindow : public wxFrame {
public:
  RecordingWindow() : wxFrame(nullptr, wxID_ANY, wxString(L"话机事件"), wxDefaultPosition, wxSize(260, 220)) {
    m_list = new wxListBox(this, wxID_ANY);
    Bind(ui::wxEVT_USBPHONE_EVENT, [this](wxCommandEvent& event) {
      events.emplace_back(event.GetInt(), int(event.GetExtraLong()));
      offThread |= !wxThread::IsMain();
      m_list->Append(wxString::Format("%d  %d", event.GetInt(), int(event.GetExtraLong())));
    });
  }

  Events events;
  bool offThread = false;

private:
  wxListBox* m_list;
};

// Stands in for the dial-out dialog: digits fill the number, 48 acts as OK
// and 49 as Cancel.
class DialOutStandIn : public wxDialog {
public:
  DialOutStandIn() : wxDialog(nullptr, wxID_ANY, wxString(L"呼出"), wxDefaultPosition, wxSize(240, 90)) {
    number = new wxTextCtrl(this, wxID_ANY, "", wxPoint(10, 10), wxSize(200, -1));
    Bind(ui::wxEVT_USBPHONE_EVENT, [this](wxCommandEvent& event) {
      if (event.GetInt() != ui::kUsbPhoneKey)
        return;
      const int code = int(event.GetExtraLong());
      if (code >= 128 && code <= 137)
        number->AppendText(wxString(wxUniChar('0' + code - 128)));
      else if (code == 48)
        EndModal(wxID_OK);
      else if (code == 49)
        EndModal(wxID_CANCEL);
    });
  }

  wxTextCtrl* number;
};

} // namespace

TEST(UsbPhoneMgrWindows, HandsetEventsReachListeningWindowsOnTheGuiThreadInOrder) {
  msgwin::WxLoopBackend backend;
  handsetsim::Reset();
  handsetsim::SetModel(kHookModel);
  usbtest::PluginFolder folder;
  folder.AddHandsetPlugin();
  const auto previousBox = ui::SetMessageBoxFn([](wxWindow*, const wxString&, const wxString&, long) { return wxID_OK; });
  auto source = std::make_unique<usbtest::FakeDeviceSource>();
  usbtest::FakeDeviceSource* devices = source.get();
  CUsbPhoneMgr manager(std::move(source), folder.Path());

  auto* recorder = new RecordingWindow;
  recorder->Show();
  manager.AddListener(recorder);
  // Plugged in as the system would report it: from another thread.
  std::thread([devices] { devices->Plug(kHandset); }).join();
  ASSERT_TRUE(uitest::PumpUntil([&] { return !recorder->events.empty(); }));
  EXPECT_EQ(recorder->events, (Events{{ui::kUsbPhoneOpened, 0}}));

  // A call offered: the text shows on the handset, lifting it answers (52,
  // 48), and the speaker key while lifted answers too.
  manager.Control(kFlagSetMode, kCallOffered, "来电 10086");
  EXPECT_EQ(handsetsim::Display(), "来电 10086");
  for (int key : {129, 130, 131})
    handsetsim::PressKey(key);
  handsetsim::Hook(true);
  handsetsim::PressKey(115);
  const Events expected{{ui::kUsbPhoneOpened, 0}, Key(129), Key(130), Key(131), Key(52), Key(48), Key(48)};
  ASSERT_TRUE(uitest::PumpUntil([&] { return recorder->events.size() >= expected.size(); }));
  uitest::Pump(50);
  EXPECT_EQ(recorder->events, expected);
  EXPECT_FALSE(recorder->offThread);
  EXPECT_FALSE(uitest::SaveShot(recorder, "usb_handset_events").empty());

  // The dial-out stand-in fills its number from the handset's digits and
  // closes as OK on the dial key.
  manager.Control(kFlagSetMode, 0, "");
  const size_t beforeDialling = recorder->events.size();
  {
    DialOutStandIn dialog;
    manager.AddListener(&dialog);
    int polls = 0;
    bool dialled = false;
    wxTimer drive;
    drive.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      if (!dialog.IsShown())
        return;
      if (++polls == 1) {
        for (int key : {129, 128, 128, 136, 134})
          handsetsim::PressKey(key);
        return;
      }
      if (!dialled && dialog.number->GetValue() == "10086") {
        uitest::SaveShot(&dialog, "usb_dial_out_number");
        dialled = true;
        handsetsim::PressKey(145);
      }
      if (polls >= kGiveUpPolls)
        dialog.EndModal(wxID_ABORT);
    });
    drive.Start(kPollMs);
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    drive.Stop();
    EXPECT_TRUE(dialled);
    EXPECT_EQ(dialog.number->GetValue(), "10086");
  }

  // A listener that is gone is passed over. The recorder heard the five
  // digits and the dial key too; they may still be on their way.
  ASSERT_TRUE(uitest::PumpUntil([&] { return recorder->events.size() >= beforeDialling + 6; }));
  uitest::Pump(50);
  recorder->events.clear();
  handsetsim::PressKey(137);
  ASSERT_TRUE(uitest::PumpUntil([&] { return !recorder->events.empty(); }));
  EXPECT_EQ(recorder->events, (Events{Key(137)}));

  manager.RemoveListener(nullptr);
  recorder->Destroy();
  ui::SetMessageBoxFn(previousBox);
}
