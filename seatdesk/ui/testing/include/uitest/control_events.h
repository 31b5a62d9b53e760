// A button or toggle inside a window worked as its click would, without the
// X server: the event it sends, processed by the control itself.
#pragma once

#include <wx/event.h>
#include <wx/tglbtn.h>
#include <wx/window.h>

namespace uitest {

// Button `id` inside `parent` clicked.
inline void PressButton(wxWindow& parent, int id) {
  wxWindow* button = parent.FindWindow(id);
  wxCommandEvent click(wxEVT_BUTTON, id);
  click.SetEventObject(button);
  button->ProcessWindowEvent(click);
}

// Toggle button `id` inside `parent` clicked into state `on`.
inline void SetToggle(wxWindow& parent, int id, bool on) {
  auto* toggle = dynamic_cast<wxToggleButton*>(parent.FindWindow(id));
  toggle->SetValue(on);
  wxCommandEvent toggled(wxEVT_TOGGLEBUTTON, id);
  toggled.SetEventObject(toggle);
  toggle->ProcessWindowEvent(toggled);
}

} // namespace uitest
