// Running a modal dialog in a window test: the test's steps run inside the
// dialog's own loop.
#pragma once

#include <functional>

#include <wx/dialog.h>

namespace dialogtest {

// Shows `dialog` modally and runs `steps` inside its loop; the steps end it.
// A dialog they leave open (a failed assertion) ends with wxID_ABORT.
inline int RunModal(wxDialog& dialog, const std::function<void()>& steps) {
  dialog.CallAfter([&dialog, steps] {
    steps();
    if (dialog.IsModal())
      dialog.EndModal(wxID_ABORT);
  });
  return dialog.ShowModal();
}

} // namespace dialogtest
