// Font copies from a window or its ancestors.
#include "controls/available_font.h"

#include <wx/settings.h>
#include <wx/window.h>

wxFont CAvailableFont::FontOf(wxWindow* window) {
  for (wxWindow* w = window; w; w = w->GetParent()) {
    const wxFont font = w->GetFont();
    if (font.IsOk())
      return font;
  }
  return wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
}

void CAvailableFont::Acquire(wxWindow* window) {
  wxFont::operator=(wxNullFont);
  if (!window)
    return;
  // A copy of the description, not a share of the window's font object.
  const wxFont font = FontOf(window);
  wxFont::operator=(wxFont(font.GetNativeFontInfoDesc()));
}
