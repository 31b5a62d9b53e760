// CButtonEx: a push button drawn by wx that knows when the cursor is over it,
// shows the hand cursor and presses twice on a double click. It looks native
// until made owner-drawn; then DrawItem paints it. Sends wxEVT_BUTTON.
#pragma once

#include <wx/bitmap.h>
#include <wx/control.h>
#include <wx/cursor.h>
#include <wx/timer.h>

class CButtonEx : public wxControl {
public:
  // Button types, as the low bits of the window style had them.
  static constexpr int kTypePush = 0;
  static constexpr int kTypeDefPush = 1;
  // The item state DrawItem receives.
  static constexpr int kStateSelected = 0x1;
  static constexpr int kStateDisabled = 0x4;
  static constexpr int kStateFocus = 0x10;
  static constexpr int kTimerButtonLeave = 1;
  static constexpr int kLeavePollMs = 50;

  CButtonEx() = default;
  CButtonEx(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos = wxDefaultPosition,
            const wxSize& size = wxDefaultSize, int buttonType = kTypePush);
  bool Create(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, int buttonType = kTypePush);

  int ButtonType() const { return m_buttonType; }
  // An icon button: the icon whole in the middle of the native frame, in
  // place of the label, whatever the button's size (the toolkit's own
  // button pads its image away below some 30 pixels).
  void SetIcon(const wxBitmap& icon);
  const wxBitmap& GetIcon() const { return m_icon; }
  bool IsHovering() const { return m_hovering != 0; }
  bool IsPressed() const { return m_pressed; }
  bool IsOwnerDraw() const { return m_ownerDraw; }

  virtual void OnHoverStart() {}
  virtual void OnHoverEnd() {}

protected:
  // Paints an owner-drawn button; rect is the client rectangle.
  virtual void DrawItem(wxDC& dc, const wxRect& rect, int itemState);
  // Made owner-drawn, the button's look is DrawItem's.
  void SetOwnerDraw() { m_ownerDraw = true; }
  // Runs after Create has made the window, before the type is read.
  virtual void OnSubclassed() {}

  wxSize DoGetBestClientSize() const override;

private:
  void OnPaint(wxPaintEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnLeftDClick(wxMouseEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event);
  void OnLeaveTimer(wxTimerEvent& event);
  void MouseLeft();
  void Press();
  int ItemState() const;

  int m_hovering = 0;
  int m_buttonType = kTypePush;
  bool m_ownerDraw = false;
  bool m_pressed = false;
  wxBitmap m_icon;
  bool m_tracking = false;
  wxCursor m_handCursor{wxCURSOR_HAND};
  wxTimer m_leaveTimer{this, kTimerButtonLeave};
};
