// CASButton: a button painted from a strip of five frames (normal, pressed,
// disabled, hover, default), each drawn nine-sliced with magenta showing what
// lies beneath; the tab strip's tabs and scroll buttons and the keypad's
// close button are made of it.
#pragma once

#include <array>
#include <memory>

#include <wx/colour.h>
#include <wx/font.h>

#include "controls/bitmap_ex.h"
#include "controls/button_ex.h"

class CASButton : public CButtonEx {
public:
  enum Frame : int { kFrameNormal = 0, kFramePressed, kFrameDisabled, kFrameHover, kFrameDefault, kFrames };

  CASButton();
  CASButton(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos = wxDefaultPosition,
            const wxSize& size = wxDefaultSize, int buttonType = kTypePush);

  // Takes the margins, then cuts the five frames from the strip with art id
  // and makes the button owner-drawn: 1. Without such art: 0, and the frames
  // and look stay as they were (the margins are already taken).
  int SetBitmaps(int id, int frameCount, int top, int bottom, int left, int right);
  // Frame i of an n-frame strip: width strip width / n, full height.
  static std::unique_ptr<CBitmapEx> SliceFrame(const wxBitmap& strip, int i, int n);
  // Nothing for a frame number outside 0 to 4 or a frame never cut.
  void DrawFrame(wxDC& dc, int left, int top, int right, int bottom, int frame);
  // Picks the frame for the state (pressed, disabled, hover, default,
  // normal: first match wins), draws it over rect and returns it.
  int ChooseFrame(wxDC& dc, const wxRect& rect, int itemState);
  // Copies the nearest ancestor's font (or the default GUI font) and repaints.
  void AdoptParentFont();

  void SetTextColour(const wxColour& colour) { m_textColour = colour; }
  const wxColour& TextColour() const { return m_textColour; }
  const wxFont& OwnFont() const { return m_font; }
  struct Margins {
    int top, bottom, left, right;
  };
  Margins GetMargins() const { return {m_marginTop, m_marginBottom, m_marginLeft, m_marginRight}; }
  bool HasFrame(int frame) const { return frame >= 0 && frame < kFrames && m_frames[frame] != nullptr; }

protected:
  void DrawItem(wxDC& dc, const wxRect& rect, int itemState) override;
  void OnSubclassed() override { AdoptParentFont(); }

private:
  void DrawNineSlice(wxDC& dc, CBitmapEx& frame, int left, int top, int right, int bottom);

  int m_marginTop = 9;
  int m_marginBottom = 8;
  int m_marginLeft = 8;
  int m_marginRight = 17;
  std::array<std::unique_ptr<CBitmapEx>, kFrames> m_frames;
  wxFont m_font;
  wxColour m_textColour;
};
