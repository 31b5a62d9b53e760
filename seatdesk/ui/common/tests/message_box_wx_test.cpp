// The replaceable message box: tests answer it, and restoring the dialog
// leaves no function behind; the dialog itself speaks Chinese.
#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/msgdlg.h>

#include "common/message_box.h"
#include "uitest/ui_wait.h"
#include "uitest/window_shot.h"

TEST(MessageBox, AnInstalledFunctionSeesTheNoticeAndAnswersIt) {
  wxString seenText, seenCaption;
  long seenStyle = 0;
  const auto previous = ui::SetMessageBoxFn([&](wxWindow*, const wxString& text, const wxString& caption, long style) {
    seenText = text;
    seenCaption = caption;
    seenStyle = style;
    return wxID_NO;
  });
  EXPECT_FALSE(previous);
  EXPECT_EQ(ui::ShowMessageBox(nullptr, wxString(L"座席被禁用"), wxString(L"提示"), wxYES_NO), wxID_NO);
  EXPECT_EQ(seenText, wxString(L"座席被禁用"));
  EXPECT_EQ(seenCaption, wxString(L"提示"));
  EXPECT_EQ(seenStyle, wxYES_NO);
  EXPECT_TRUE(ui::SetMessageBoxFn(nullptr));
  EXPECT_FALSE(ui::SetMessageBoxFn(nullptr));
}

namespace {

// The open modal dialog among the top-level windows, if any.
wxDialog* OpenModal() {
  for (wxWindow* window : wxTopLevelWindows)
    if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog && dialog->IsModal())
      return dialog;
  return nullptr;
}

} // namespace

// The desktop is Chinese whatever the system's language: the buttons of its
// notices too, as the agent sees them on the shown dialog.
TEST(MessageBox, TheShownDialogsButtonsAreChinese) {
  struct Case {
    long style;
    std::vector<std::pair<int, const wchar_t*>> buttons;
    int press;
    const char* shot;
  };
  const Case cases[] = {
      {wxYES_NO | wxICON_QUESTION, {{wxID_YES, L"是"}, {wxID_NO, L"否"}}, wxID_NO, "message_box_yes_no"},
      {wxOK | wxCANCEL | wxICON_QUESTION, {{wxID_OK, L"确定"}, {wxID_CANCEL, L"取消"}}, wxID_OK,
       "message_box_ok_cancel"},
      {wxOK | wxICON_INFORMATION, {{wxID_OK, L"确定"}}, wxID_OK, "message_box_ok"},
  };
  auto* owner = new wxFrame(nullptr, wxID_ANY, wxString(L"主窗口"), wxPoint(20, 20), wxSize(400, 300));
  owner->Show();
  ASSERT_TRUE(uitest::PumpUntil([&] { return owner->IsShownOnScreen(); }));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shot);
    std::map<int, wxString> shown;
    owner->CallAfter([&] {
      wxDialog* dialog = nullptr;
      ASSERT_TRUE(uitest::PumpUntil([&] { return (dialog = OpenModal()) != nullptr; }));
      for (const auto& [id, label] : c.buttons)
        if (auto* button = dynamic_cast<wxButton*>(dialog->FindWindow(id)))
          shown[id] = button->GetLabelText();
      EXPECT_NE(uitest::SaveShot(dialog, c.shot), "");
      // Pressed as a click on it would: the dialog ends with its id.
      wxCommandEvent press(wxEVT_BUTTON, c.press);
      press.SetEventObject(dialog->FindWindow(c.press));
      dialog->GetEventHandler()->ProcessEvent(press);
    });
    EXPECT_EQ(ui::ShowMessageBox(owner, wxString(L"是否确认退出"), wxString(L"提示"), c.style), c.press);
    for (const auto& [id, label] : c.buttons)
      EXPECT_EQ(shown[id], wxString(label)) << id;
  }
  owner->Destroy();
  uitest::Pump(20);
}
