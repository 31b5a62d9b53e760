// Driving the whole desktop in a window test: scenarios as stages run from
// whichever loop is innermost when each becomes ready (a modal dialog's
// included), and the login dialog typed into through the X server.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <wx/evtloop.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>

#include "controls/regular_edit.h"
#include "login/page_login.h"
#include "shell/modal_tracker.h"
#include "uitest/ui_wait.h"

namespace shelltest {

constexpr int kStageLimitMs = 20000;

// The test program's own settings and documents folders under a home of
// its own, named in the environment before main, as the program's is: the
// toolkit's threads may read the environment, so nothing changes it once
// they run. Tests empty the folders; they never name others.
inline std::filesystem::path PrepareFolders(const std::string& program) {
  const auto home = std::filesystem::temp_directory_path() / (program + "." + std::to_string(getpid()));
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("XDG_DOCUMENTS_DIR", (home / "documents").c_str(), 1);
  return home;
}
constexpr int kPollMs = 10;

struct Stage {
  std::string name;
  std::function<bool()> ready;
  std::function<void()> act;
};

// Runs the stages in turn on a loop of its own. A stage that is not ready
// within the limit ends the run: every dialog is cancelled so the loops
// unwind. Returns the name of that stage, or "" when all ran.
inline std::string RunStages(const std::vector<Stage>& stages, int limitMs = kStageLimitMs) {
  wxGUIEventLoop loop;
  size_t next = 0;
  bool busy = false;
  std::string stuck;
  auto since = std::chrono::steady_clock::now();
  wxTimer poll;
  poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    // A stage's own waits let the timer fire again, and so does a web
    // view's wait for its script: a stage never runs inside either.
    const wxEventLoopBase* active = wxEventLoopBase::GetActive();
    if (busy || next == stages.size() || (active && active->IsYielding()))
      return;
    if (!stages[next].ready()) {
      if (std::chrono::steady_clock::now() - since < std::chrono::milliseconds(limitMs))
        return;
      stuck = stages[next].name + " (" + std::to_string(ui::OpenModalCount()) + " modal dialogs open)";
      next = stages.size();
      ui::EndOpenModals(wxID_CANCEL);
      loop.ScheduleExit();
      return;
    }
    busy = true;
    stages[next].act();
    busy = false;
    since = std::chrono::steady_clock::now();
    if (++next == stages.size())
      loop.ScheduleExit();
  });
  poll.Start(kPollMs);
  loop.Run();
  poll.Stop();
  return stuck;
}

inline CPageLogin* OpenDialog() {
  for (wxWindow* window : wxTopLevelWindows)
    if (auto* dialog = dynamic_cast<CPageLogin*>(window); dialog && dialog->IsModal() && dialog->IsShownOnScreen())
      return dialog;
  return nullptr;
}

inline CRegularEdit* Edit(CPageLogin* dialog, int id) { return dynamic_cast<CRegularEdit*>(dialog->FindWindow(id)); }

// Replaces the field's text by typing through the X server.
inline bool TypeInto(CPageLogin* dialog, int id, const wxString& text) {
  CRegularEdit* edit = Edit(dialog, id);
  if (!edit)
    return false;
  edit->SetFocus();
  if (!uitest::PumpUntil([&] { return edit->HasFocus(); }, 5000))
    return false;
  edit->SelectAll();
  wxUIActionSimulator sim;
  if (text.empty())
    sim.Char(WXK_BACK);
  else
    sim.Text(text.utf8_str());
  const bool typed = uitest::PumpUntil([&] { return edit->GetValue() == text; }, 5000);
  if (!typed)
    ADD_FAILURE() << "field " << id << " shows \"" << edit->GetValue() << "\", not \"" << text << "\"";
  return typed;
}

// A click in the middle of the window, through the X server.
inline void Click(wxWindow* window) {
  wxUIActionSimulator sim;
  const wxRect rect = window->GetScreenRect();
  sim.MouseMove(rect.GetPosition() + wxSize(rect.width / 2, rect.height / 2));
  uitest::Pump(20);
  sim.MouseClick();
}

inline void PressEnter() {
  wxUIActionSimulator sim;
  sim.Char(WXK_RETURN);
}

// Types the three fields of the open login dialog and presses Enter.
inline void TypeLogin(const wxString& account, const wxString& agent, const wxString& password) {
  CPageLogin* dialog = OpenDialog();
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(TypeInto(dialog, CPageLogin::IDC_ACCOUNT, account));
  EXPECT_TRUE(TypeInto(dialog, CPageLogin::IDC_AGENT_NUMBER, agent));
  EXPECT_TRUE(TypeInto(dialog, CPageLogin::IDC_PASSWORD, password));
  PressEnter();
}

} // namespace shelltest
