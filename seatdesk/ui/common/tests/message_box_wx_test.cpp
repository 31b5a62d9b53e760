// The replaceable message box: tests answer it, and restoring the dialog
// leaves no function behind.
#include <gtest/gtest.h>

#include <wx/msgdlg.h>

#include "common/message_box.h"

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
