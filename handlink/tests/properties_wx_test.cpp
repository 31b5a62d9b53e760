// The properties dialog of the loaded plug-in in a running wx application,
// under a headless X server: its caption and buttons, and the button that
// closed it as the result. A picture of it is kept beside the test.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/dialog.h>
#include <wx/image.h>
#include <wx/timer.h>

#include "plugin_fixture.h"

using handlink_test::LoadedPlugin;

namespace {

constexpr int kPollMs = 10;
constexpr int kGiveUpPolls = 2000; // 20 s
constexpr int kDrawnPolls = 30;

wxDialog* ShownModalDialog() {
  for (wxWindow* window : wxTopLevelWindows) {
    auto* dialog = dynamic_cast<wxDialog*>(window);
    if (dialog && dialog->IsShown() && dialog->IsModal())
      return dialog;
  }
  return nullptr;
}

void SavePicture(wxWindow* window, const wxString& file) {
  const wxRect rect = window->GetScreenRect();
  wxBitmap bitmap(rect.GetSize());
  wxMemoryDC memory(bitmap);
  wxScreenDC screen;
  memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y);
  memory.SelectObject(wxNullBitmap);
  bitmap.SaveFile(file, wxBITMAP_TYPE_PNG);
}

TEST(PropertiesDialog, ShowsItsCaptionAndAnswersTheButtonThatClosedIt) {
  wxInitAllImageHandlers();
  struct Row {
    int button;
    int expected;
  };
  const Row rows[] = {{wxID_OK, 1}, {wxID_CANCEL, 2}};
  LoadedPlugin plugin;
  ASSERT_NE(plugin.Properties(), nullptr);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.button);
    wxString caption, okLabel, cancelLabel;
    bool okIsDefault = false;
    int pollsShown = 0;
    bool clicked = false;
    int pollsSinceClick = 0;
    bool gaveUp = false;
    wxTimer poll;
    poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      wxDialog* dialog = ShownModalDialog();
      if (!dialog)
        return;
      // Give the window time to be mapped and drawn before it is pictured.
      if (++pollsShown < kDrawnPolls)
        return;
      if (clicked) {
        // The click did not close it: end it so that the test fails instead of hanging.
        if (++pollsSinceClick >= kGiveUpPolls) {
          gaveUp = true;
          dialog->EndModal(wxID_ABORT);
        }
        return;
      }
      clicked = true;
      caption = dialog->GetTitle();
      auto* ok = dynamic_cast<wxButton*>(dialog->FindWindow(wxID_OK));
      auto* cancel = dynamic_cast<wxButton*>(dialog->FindWindow(wxID_CANCEL));
      if (ok && cancel) {
        okLabel = ok->GetLabel();
        cancelLabel = cancel->GetLabel();
        okIsDefault = dialog->GetDefaultItem() == ok;
      }
      if (row.button == wxID_OK) {
        dialog->Update();
        SavePicture(dialog, "handlink_properties.png");
      }
      wxWindow* button = dialog->FindWindow(row.button);
      if (!button)
        return;
      wxCommandEvent click(wxEVT_BUTTON, row.button);
      click.SetEventObject(button);
      button->GetEventHandler()->ProcessEvent(click);
    });
    poll.Start(kPollMs);
    EXPECT_EQ(plugin.Properties()->ShowProperties(), row.expected);
    EXPECT_FALSE(gaveUp);
    EXPECT_EQ(caption.utf8_string(), "属性配置");
    EXPECT_EQ(okLabel, "OK");
    EXPECT_EQ(cancelLabel, "Cancel");
    EXPECT_TRUE(okIsDefault);
  }
}

} // namespace
