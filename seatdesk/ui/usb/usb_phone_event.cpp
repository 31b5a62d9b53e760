// The handset manager's event type.
#include "usb/usb_phone_event.h"

wxDEFINE_EVENT(EVT_USBPHONE_EVENT, USBController::UsbPhoneEvent);

namespace USBController {

UsbPhoneEvent::UsbPhoneEvent(int wparam, int lparam)
    : wxEvent(WM_USBPHONE_EVENT, EVT_USBPHONE_EVENT), m_wparam(wparam), m_lparam(lparam) {}

} // namespace USBController
