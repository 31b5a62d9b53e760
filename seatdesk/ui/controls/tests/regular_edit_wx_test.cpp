// The validating edit as an agent meets it: typed keys, paste, the caret, and
// text that arrives without key events, on a real window under a headless X
// server.
#include <gtest/gtest.h>

#include <wx/clipbrd.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/uiaction.h>

#include "controls/regular_edit.h"
#include "uitest/ui_wait.h"
#include "uitest/window_shot.h"

namespace {

const wchar_t* const kDigits = L"[/d]";
const wchar_t* const kAccount = L"(!/d/e)[/u/l/d_]";

class RegularEditTest : public ::testing::Test {
protected:
  void SetUp() override {
    frame = new wxFrame(nullptr, wxID_ANY, wxString(L"验证输入"), wxPoint(20, 20), wxSize(260, 80));
    auto* panel = new wxPanel(frame);
    edit = new CRegularEdit(panel, 1001, wxString(), wxPoint(10, 10), wxSize(220, 30));
    frame->Show();
    ASSERT_TRUE(uitest::PumpUntil([&] { return frame->IsShownOnScreen(); }));
    edit->SetFocus();
    ASSERT_TRUE(uitest::PumpUntil([&] { return edit->HasFocus(); }));
  }
  void TearDown() override {
    // Clipboard data we own would make the toolkit wait for a clipboard
    // manager at exit.
    if (wxTheClipboard->Open()) {
      wxTheClipboard->Clear();
      wxTheClipboard->Close();
    }
    frame->Destroy();
    uitest::Pump(20);
  }

  // Types through the X server and waits until the text holds `expected`.
  bool Type(const wxString& keys, const wxString& expected) {
    wxUIActionSimulator sim;
    sim.Text(keys.utf8_str());
    return Settled(expected);
  }
  bool Settled(const wxString& expected) {
    // Let whatever the change caused run before looking.
    const bool reached = uitest::PumpUntil([&] { return edit->GetValue() == expected; }, 5000);
    uitest::Pump(50);
    return reached && edit->GetValue() == expected;
  }
  bool Paste(const wxString& text, const wxString& expected) {
    if (!wxTheClipboard->Open())
      return false;
    wxTheClipboard->SetData(new wxTextDataObject(text));
    wxTheClipboard->Close();
    wxUIActionSimulator sim;
    sim.Char('v', wxMOD_CONTROL);
    return Settled(expected);
  }

  wxFrame* frame = nullptr;
  CRegularEdit* edit = nullptr;
};

} // namespace

TEST_F(RegularEditTest, TypedKeysOutsideTheRuleDisappear) {
  ASSERT_EQ(edit->SetPattern(kDigits), 1);
  EXPECT_TRUE(Type("12a3", "123")) << edit->GetValue();
  EXPECT_EQ(edit->GetInsertionPoint(), 3);
  EXPECT_FALSE(uitest::SaveShot(frame, "regular_edit_digits").empty());
}

TEST_F(RegularEditTest, AccountRuleJudgesEachPosition) {
  ASSERT_EQ(edit->SetPattern(kAccount), 1);
  EXPECT_TRUE(Type("9abc", "abc")) << edit->GetValue();
  edit->Clear();
  EXPECT_TRUE(Type("a-b_B9", "ab_B9")) << edit->GetValue();
}

TEST_F(RegularEditTest, PastedTextIsFilteredToo) {
  ASSERT_EQ(edit->SetPattern(kDigits), 1);
  EXPECT_TRUE(Paste("1-2", "12")) << edit->GetValue();
  EXPECT_EQ(edit->GetInsertionPoint(), 2);
}

TEST_F(RegularEditTest, PastedWideCharactersNeverPassAsTheirLowByte) {
  ASSERT_EQ(edit->SetPattern(L"[/l]"), 1);
  // U+4E61 ends in 0x61, the code of "a".
  EXPECT_TRUE(Paste(wxString(L"a\u4e61b"), "ab")) << edit->GetValue();
}

TEST_F(RegularEditTest, ARejectedKeyInTheMiddleLeavesTheCaret) {
  ASSERT_EQ(edit->SetPattern(kDigits), 1);
  ASSERT_TRUE(Type("12", "12"));
  edit->SetInsertionPoint(1);
  EXPECT_TRUE(Type("a", "12"));
  EXPECT_EQ(edit->GetInsertionPoint(), 1);
  EXPECT_TRUE(Type("5", "152"));
  EXPECT_EQ(edit->GetInsertionPoint(), 2);
}

TEST_F(RegularEditTest, TextWithoutKeyEventsIsFiltered) {
  ASSERT_EQ(edit->SetPattern(kDigits), 1);
  // As an input method commits: straight into the text, no key events.
  edit->WriteText(wxString(L"7x\u4e618"));
  EXPECT_TRUE(Settled("78")) << edit->GetValue();
  edit->SetValue("a1b2");
  EXPECT_TRUE(Settled("12")) << edit->GetValue();
  // Set by code without a change event.
  edit->ChangeValue("x9y");
  EXPECT_TRUE(Settled("9")) << edit->GetValue();
}

TEST_F(RegularEditTest, CharactersAbove160CannotBeTyped) {
  const struct {
    wxChar code;
    bool reachesTheText;
  } kKeys[] = {{L'a', true}, {wxChar(160), true}, {wxChar(161), false}, {L'\u4e61', false}};
  for (const auto& k : kKeys) {
    wxKeyEvent key(wxEVT_CHAR);
    key.m_uniChar = k.code;
    key.m_keyCode = k.code < 128 ? int(k.code) : int(WXK_NONE);
    key.SetEventObject(edit);
    edit->ProcessWindowEvent(key);
    EXPECT_EQ(key.GetSkipped(), k.reachesTheText) << int(k.code);
  }
}

TEST_F(RegularEditTest, ARefusedPatternLeavesTheEditUnfiltered) {
  EXPECT_EQ(edit->SetPattern("(/d"), 0);
  EXPECT_TRUE(Type("a-9", "a-9")) << edit->GetValue();
}

TEST_F(RegularEditTest, CountedGroupThenDefault) {
  ASSERT_EQ(edit->SetPattern("(/d){3}[/l]"), 1);
  EXPECT_TRUE(Type("12a3b4c", "123bc")) << edit->GetValue();
}
