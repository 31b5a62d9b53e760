// The handset manager's place among the process-wide services.
#include "usb/usb_phone_services.h"

#include <new>

#include "env/env.h"
#include "usb/usb_phone_mgr.h"

// Made on first use with nothrow new, so a failed allocation gives null and the next call tries
// again.
USBController::CUsbPhoneMgr* GetUsbPhoneManager() {
  if (!qel::env::g_usbPhoneMgr)
    qel::env::g_usbPhoneMgr = new (std::nothrow) USBController::CUsbPhoneMgr;
  return qel::env::g_usbPhoneMgr;
}

void ReleaseUsbPhoneManager() {
  delete qel::env::g_usbPhoneMgr;
  qel::env::g_usbPhoneMgr = nullptr;
}

void ServeUsbHandsets() {
  USBController::CUsbPhoneMgr* manager = GetUsbPhoneManager();
  if (manager && manager->ScanDevices())
    manager->AskToEnable();
}
