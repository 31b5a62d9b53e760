// CPageDial: the keypad for second-stage dialling during a call. Twelve keys,
// each played as a short local tone and told to the listening windows (the
// call bar), which send it down the line. A borderless modeless window of its
// parent; its close button hides it.
#pragma once

#include <array>

#include <wx/dialog.h>

#include "controls/parent_background.h"
#include "dialogs/digit_listeners.h"
#include "dialogs/key_tone.h"

class CASButton;
class wxButton;

class CPageDial : public wxDialog, public IParentBackground {
public:
  static constexpr int kTemplateId = 118;
  static constexpr int kKeyCount = 12;
  struct Key {
    int id;
    wchar_t character;
  };
  // In rows of three: 1 2 3, 4 5 6, 7 8 9, * 0 #.
  static constexpr std::array<Key, kKeyCount> kKeys{{{1031, L'1'},
                                                     {1038, L'2'},
                                                     {1039, L'3'},
                                                     {1040, L'4'},
                                                     {1041, L'5'},
                                                     {1042, L'6'},
                                                     {1043, L'7'},
                                                     {1044, L'8'},
                                                     {1045, L'9'},
                                                     {1046, L'*'},
                                                     {1047, L'0'},
                                                     {1048, L'#'}}};

  CPageDial() = default;
  // Makes the keypad, hidden, as a top-level window of `parent`.
  bool Create(wxWindow* parent);

  // Registers a window for the keys; false when it is registered already.
  bool AddListener(wxWindow* listener);
  // Stops the last tone, plays this key's and tells every live listener.
  void OnKey(wchar_t key);

  const keytone::KeyTonePlayer& TonePlayer() const { return m_tone; }

  void DrawBackgroundFor(wxDC& dc, const wxRect& area) override;

private:
  void OnInitDialog(wxInitDialogEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnEraseBkgnd(wxPaintEvent& event);
  void PlaceControls(const wxSize& client);
  void PaintBackground(wxDC& dc, const wxPoint& origin, const wxSize& client);

  keypad::DigitListeners m_listeners;
  keytone::KeyTonePlayer m_tone;
  std::array<wxButton*, kKeyCount> m_keys{};
  CASButton* m_close = nullptr;
};
