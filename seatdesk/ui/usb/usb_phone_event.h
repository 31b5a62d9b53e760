// WM_USBPHONE_EVENT: what the handset manager tells the windows that listen
// (the call bar, the dial-out dialog). Queued to each listener on the GUI
// thread; it does not travel up to the listener's parents.
#pragma once

#include <wx/event.h>

namespace USBController {

// The message's number, kept as the event's id.
inline constexpr int WM_USBPHONE_EVENT = 5025;

// wparam values.
inline constexpr int kUsbPhoneOpened = 1;
inline constexpr int kUsbPhoneClosed = 2;
inline constexpr int kUsbPhoneKey = 3; // lparam: the key code

class UsbPhoneEvent : public wxEvent {
public:
  UsbPhoneEvent(int wparam, int lparam);

  int WParam() const { return m_wparam; }
  int LParam() const { return m_lparam; }

  wxEvent* Clone() const override { return new UsbPhoneEvent(*this); }

private:
  int m_wparam;
  int m_lparam;
};

} // namespace USBController

wxDECLARE_EVENT(EVT_USBPHONE_EVENT, USBController::UsbPhoneEvent);
