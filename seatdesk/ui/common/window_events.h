// Notices that cross windows, as named events queued to the receiving
// window: the keypad's digits to its listeners and the USB handset's events
// to the handset manager's listeners. A notice carries two numbers, `wparam`
// (GetInt) and `lparam` (GetExtraLong), and never travels on to the
// receiver's parents.
#pragma once

#include <wx/event.h>

namespace ui {

// The keypad's key: lparam is the key's character.
inline const wxEventTypeTag<wxCommandEvent> wxEVT_DIALPAD_DIGIT(wxNewEventType());
// A handset event: wparam one of the kinds below, lparam the key code.
inline const wxEventTypeTag<wxCommandEvent> wxEVT_USBPHONE_EVENT(wxNewEventType());

inline constexpr int kUsbPhoneOpened = 1;
inline constexpr int kUsbPhoneClosed = 2;
inline constexpr int kUsbPhoneKey = 3;

// Queues the notice to `to` (which must exist) and returns at once.
inline void PostWindowEvent(wxEvtHandler* to, wxEventType type, int wparam, long lparam) {
  auto* event = new wxCommandEvent(type);
  event->SetInt(wparam);
  event->SetExtraLong(lparam);
  event->StopPropagation();
  wxQueueEvent(to, event);
}

} // namespace ui
