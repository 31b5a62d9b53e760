// CPageBase: a page that lives inside the main view (status page, call bar,
// navigation bar, web pages). A child panel sized from its template, so Enter
// and Escape never close it the way they would a dialog.
#pragma once

#include <wx/gdicmn.h>
#include <wx/panel.h>

class CPageBase : public wxPanel {
public:
  CPageBase() = default;

  // Creates the page as a child of parent, sized from its template's size in
  // dialog units; the template id is kept as the page's window id.
  bool Create(int templateId, wxWindow* parent, const wxSize& templateUnits);

  int TemplateId() const { return m_templateId; }

private:
  int m_templateId = 0;
};
