// IUSBPluginManager: the desktop's side of a USB handset driver. A plug-in
// calls only OnDeviceEvent, on its device thread; the rest belongs to the
// desktop's GUI thread.
#pragma once

#include "handlink/plugin_api.h"

class wxWindow;

class HANDLINK_API IUSBPluginManager {
public:
  // The device reported a key code; `reserved` is always 0. Must not wait for
  // the GUI thread: the driver's Close waits for this call to return.
  virtual void OnDeviceEvent(int code, int reserved) = 0;
  virtual ~IUSBPluginManager() = default;
  virtual void AddListener(wxWindow* listener) = 0;
  // A null listener removes all.
  virtual void RemoveListener(wxWindow* listener) = 0;
  // Forwarded to Control of every driver that serves a present device.
  virtual int Control(int flags, int mode, const char* text) = 0;
};
