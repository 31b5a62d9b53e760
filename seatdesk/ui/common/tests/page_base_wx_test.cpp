// A page inside a frame: its size comes from its template, and Enter or
// Escape typed into it leave it open.
#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "common/page_base.h"
#include "uitest/ui_wait.h"

TEST(PageBase, SizedFromTemplateAndSurvivesEnterAndEscape) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, wxString(L"页面"), wxPoint(20, 20), wxSize(600, 400));
  auto* page = new CPageBase;
  ASSERT_TRUE(page->Create(105, frame, wxSize(320, 200)));
  EXPECT_EQ(page->GetId(), 105);
  EXPECT_EQ(page->TemplateId(), 105);
  EXPECT_EQ(page->GetSize(), wxSize(480, 300));
  auto* edit = new wxTextCtrl(page, 1001, wxString(), wxPoint(10, 10), wxSize(120, 28));
  frame->Show();
  ASSERT_TRUE(uitest::PumpUntil([&] { return frame->IsShownOnScreen(); }));
  edit->SetFocus();
  ASSERT_TRUE(uitest::PumpUntil([&] { return edit->HasFocus(); }));
  wxUIActionSimulator sim;
  sim.Char(WXK_RETURN);
  sim.Char(WXK_ESCAPE);
  uitest::Pump(100);
  EXPECT_TRUE(page->IsShown());
  EXPECT_TRUE(frame->IsShown());
  frame->Destroy();
  uitest::Pump(20);
}
