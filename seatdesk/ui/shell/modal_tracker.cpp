// A modal-dialog hook that keeps the open dialogs in opening order.
#include "shell/modal_tracker.h"

#include <algorithm>
#include <vector>

#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/weakref.h>

namespace ui {
namespace {

class ModalTracker : public wxModalDialogHook {
public:
  ModalTracker() { Register(); }

  int Count() {
    Prune();
    return int(m_open.size());
  }
  void EndAll(int code) {
    Prune();
    // A copy: ending one may open or close others.
    const auto open = m_open;
    for (auto it = open.rbegin(); it != open.rend(); ++it)
      if (wxDialog* dialog = it->get(); dialog && dialog->IsModal())
        dialog->EndModal(code);
  }

protected:
  // Some dialogs pass the hook twice (the generic message box does).
  int Enter(wxDialog* dialog) override {
    if (std::find(m_open.begin(), m_open.end(), dialog) == m_open.end())
      m_open.emplace_back(dialog);
    return wxID_NONE;
  }
  void Exit(wxDialog* dialog) override {
    auto it = std::find_if(m_open.rbegin(), m_open.rend(), [&](const wxWeakRef<wxDialog>& d) { return d == dialog; });
    if (it != m_open.rend())
      m_open.erase(std::next(it).base());
  }

private:
  void Prune() {
    m_open.erase(std::remove_if(m_open.begin(), m_open.end(), [](const wxWeakRef<wxDialog>& d) { return !d; }),
                 m_open.end());
  }
  std::vector<wxWeakRef<wxDialog>> m_open;
};

// Never destroyed: it stays registered as long as wx may show a dialog.
ModalTracker& Tracker() {
  static auto* tracker = new ModalTracker;
  return *tracker;
}

} // namespace

int OpenModalCount() { return Tracker().Count(); }

void EndOpenModals(int code) { Tracker().EndAll(code); }

} // namespace ui
