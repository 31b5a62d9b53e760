// CMemoryDC: an off-screen surface the size of a rectangle, filled with the
// button-face colour, that copies itself to its target in one go when it goes
// away, so that what it shows reaches the screen without flicker.
#pragma once

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/gdicmn.h>

class CMemoryDC : public wxMemoryDC {
public:
  // The buffer's (0, 0) stands for rect's top-left corner. target must
  // outlive this object.
  CMemoryDC(wxDC& target, const wxRect& rect, bool copyBack);
  ~CMemoryDC() override;
  CMemoryDC(const CMemoryDC&) = delete;
  CMemoryDC& operator=(const CMemoryDC&) = delete;

private:
  wxDC& m_target;
  wxRect m_rect;
  bool m_copyBack;
  wxBitmap m_buffer;
};
