// Pages inside the main view.
#include "common/page_base.h"

#include "common/dialog_units.h"

bool CPageBase::Create(int templateId, wxWindow* parent, const wxSize& templateUnits) {
  m_templateId = templateId;
  // No wxTAB_TRAVERSAL default button handling: a panel has no OK or Cancel
  // to run, so Enter and Escape reach the focused control and stop there.
  return wxPanel::Create(parent, templateId, wxDefaultPosition, dlgunits::ToPixels(templateUnits),
                         wxTAB_TRAVERSAL | wxNO_BORDER);
}
