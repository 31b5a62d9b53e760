// IPluginUSBDriver: a plug-in that drives USB handsets of one vendor and
// product id. Called on the desktop's GUI thread; events reach the sink given
// to Open on the driver's own device thread.
#pragma once

#include "handlink/plugin_api.h"

class IUSBPluginManager;

class HANDLINK_API IPluginUSBDriver {
public:
  // Product and vendor id served, four hexadecimal digits.
  virtual const char* GetPID() = 0;
  virtual const char* GetVID() = 0;
  virtual const char* GetStatusText() = 0;
  // Takes the device into use and reports its keys to `sink` until Close;
  // 0 when the device refuses, 1 otherwise.
  virtual int Open(IUSBPluginManager* sink) = 0;
  // Stops using the device; returns once no report to the sink runs, and
  // none follows.
  virtual int Close() = 0;
  // Sets the call mode (flag bit 1) and shows `text` (flag bit 0); a null
  // text is empty.
  virtual int Control(int flags, int mode, const char* text) = 0;

protected:
  ~IPluginUSBDriver() = default;
};
