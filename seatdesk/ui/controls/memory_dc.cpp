// The off-screen drawing surface.
#include "controls/memory_dc.h"

#include <algorithm>

#include <wx/settings.h>

// The bitmap is at least 1 × 1, so an empty rectangle still has a bitmap to select. The destructor
// then copies nothing back.
CMemoryDC::CMemoryDC(wxDC& target, const wxRect& rect, bool copyBack)
    : wxMemoryDC(&target), m_target(target), m_rect(rect), m_copyBack(copyBack),
      m_buffer(std::max(rect.width, 1), std::max(rect.height, 1)) {
  SelectObject(m_buffer);
  SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
  Clear();
}

CMemoryDC::~CMemoryDC() {
  if (m_copyBack && m_rect.width > 0 && m_rect.height > 0)
    m_target.Blit(m_rect.x, m_rect.y, m_rect.width, m_rect.height, this, 0, 0);
  // Deselects the buffer before the members, m_buffer among them, are destroyed.
  SelectObject(wxNullBitmap);
}
