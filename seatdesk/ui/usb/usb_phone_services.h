// The process-wide handset manager, as the desktop's start-up and main view
// reach it. GUI thread only.
#pragma once

namespace USBController {
class CUsbPhoneMgr;
}

// The manager, made on first use; null when it cannot be made.
USBController::CUsbPhoneMgr* GetUsbPhoneManager();

// Deletes the manager, if any (part of releasing the services).
void ReleaseUsbPhoneManager();

// The main view's handset timer: gets or makes the manager, looks for a
// plugged-in handset and, when one is found, asks the agent to use it.
void ServeUsbHandsets();
