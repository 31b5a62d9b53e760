// The transfer dialog on screen: nothing to choose gives a notice and stays
// open; a group gives "group_0", a member "group_member".
#include <wx/choice.h>
#include <wx/frame.h>

#include "dialog_test_env.h"
#include "dialogs/page_switch.h"
#include "uitest/window_shot.h"

namespace {

// Fixture with one shown frame as parent and one CPageSwitch made on it; the same dialog serves
// all three modal runs of the test, so a later run sees whatever an earlier run left in it.
class TransferTest : public dialogtest::DialogTest {
protected:
  void SetUp() override {
    DialogTest::SetUp();
    frame = new wxFrame(nullptr, wxID_ANY, wxString(L"座席"), wxPoint(20, 20), wxSize(300, 200));
    frame->Show();
    ASSERT_TRUE(uitest::PumpUntil([&] { return frame->IsShownOnScreen(); }));
    dialog = new CPageSwitch;
    ASSERT_TRUE(dialog->Create(frame));
  }
  void TearDown() override {
    // The dialog is deleted before frame->Destroy(), while its parent window still exists.
    delete dialog;
    frame->Destroy();
    uitest::Pump(20);
    DialogTest::TearDown();
  }
  // Sends the OK button's command event straight to the dialog's handlers, with no mouse, so the
  // test does not depend on where the button sits on screen.
  void PressOk() {
    wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
    dialog->ProcessWindowEvent(ok);
  }

  wxFrame* frame = nullptr;
  CPageSwitch* dialog = nullptr;
};

} // namespace

TEST_F(TransferTest, NothingToChooseThenAGroupThenAMember) {
  // No groups or extensions are in the environment yet, so the list is empty; OK must raise
  // exactly one notice and leave the dialog modal, and the steps then end it themselves with
  // wxID_CANCEL.
  const int empty = RunModal(*dialog, [&] {
    EXPECT_EQ(dialog->List()->GetCount(), 0u);
    PressOk();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].text, wxString(L"你还没有选择坐席，请选择"));
    EXPECT_EQ(notices[0].caption, wxString(L"提示"));
    EXPECT_TRUE(dialog->IsModal());
    dialog->EndModal(wxID_CANCEL);
  });
  EXPECT_EQ(empty, wxID_CANCEL);

  // Groups are added out of id order, and 8001 is a number in both group 12 and group 31. kListed
  // therefore expects group 12 before 31, then 12's members 8001 and 80, then only 8003 from 31,
  // because 8001 is already listed.
  qel::env::g_departments.Add(31, "售后服务");
  qel::env::g_departments.Add(12, "销售一组");
  qel::env::g_extensions.Add(12, 7001, "8001");
  qel::env::g_extensions.Add(12, 7002, "80");
  qel::env::g_extensions.Add(31, 9005, "8001");
  qel::env::g_extensions.Add(31, 9006, "8003");
  const wxString kListed[] = {L"销售一组", L"售后服务", "8001", "80", "8003"};

  const int group = RunModal(*dialog, [&] {
    ASSERT_EQ(dialog->List()->GetCount(), std::size(kListed));
    for (unsigned i = 0; i < std::size(kListed); ++i)
      EXPECT_EQ(dialog->List()->GetString(i), kListed[i]) << i;
    EXPECT_EQ(dialog->List()->GetSelection(), 0);
    EXPECT_FALSE(uitest::SaveShot(dialog, "transfer").empty());
    // Entry 1 is group 31, so the result is "31_0": the group id, then member 0 for the whole
    // group.
    dialog->List()->SetSelection(1);
    PressOk();
  });
  EXPECT_EQ(group, wxID_OK);
  EXPECT_EQ(dialog->GetResult(), "31_0");

  // Shown again, the list starts over with the first entry selected; the
  // member after the one listed twice keeps its own group.
  const int member = RunModal(*dialog, [&] {
    EXPECT_EQ(dialog->List()->GetCount(), std::size(kListed));
    EXPECT_EQ(dialog->List()->GetSelection(), 0);
    // Entry 4 is "8003", member 9006 of group 31; it keeps group 31 even though the 8001 listed
    // before it belongs to group 12.
    dialog->List()->SetSelection(4);
    PressOk();
  });
  EXPECT_EQ(member, wxID_OK);
  EXPECT_EQ(dialog->GetResult(), "31_9006");
  // Still only the notice from the empty run: the two OK presses with a selection raised none.
  EXPECT_EQ(notices.size(), 1u);
}
