// CBitmapEx: a bitmap from the resources with plain, stretched and
// transparent drawing; one colour (the key) can leave the destination as it
// was. Every drawing call returns 0 and draws nothing without a context or a
// bitmap, else 1.
#pragma once

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/gdicmn.h>

class wxDC;

class CBitmapEx : public wxBitmap {
public:
  CBitmapEx() = default;
  explicit CBitmapEx(const wxBitmap& bitmap) : wxBitmap(bitmap) {}
  virtual ~CBitmapEx() = default;

  // 1 and the id remembered; 0 when no art has the id.
  int LoadResource(int id);
  int ResourceId() const { return m_resourceId; }
  // (0, 0) when empty.
  wxSize GetSize() const;

  // A stretched copy of the source part when both source sizes are non-zero;
  // otherwise an unscaled width x height copy from (sx, sy).
  int Draw(wxDC* dc, int x, int y, int width, int height, int sx, int sy, int sw, int sh);
  // Unscaled copy in which pixels of the key colour leave dc untouched.
  int DrawTransparent(wxDC* dc, int x, int y, int width, int height, const wxColour& key, int sx, int sy);
  // The same, the source part sw x sh scaled to width x height.
  int DrawTransparentStretched(wxDC* dc, int x, int y, int width, int height, const wxColour& key, int sx, int sy,
                               int sw, int sh);

protected:
  // Called on the working copy (sw x sh at (x, y) of dc) during a stretched
  // transparent draw, before the mask is made.
  virtual void PrepareImage(wxDC& dc, int x, int y, int width, int height);

private:
  int m_resourceId = -1;
};
