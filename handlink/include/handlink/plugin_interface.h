// IPluginInterface: what every plug-in object is, and how it is destroyed.
// Called on the desktop's GUI thread. Texts are UTF-8, owned by the plug-in
// and valid for the object's life.
#pragma once

#include "handlink/plugin_api.h"

class HANDLINK_API IPluginInterface {
public:
  // Type flag of a USB handset driver.
  static constexpr int kTypeUsbDriver = 2;

  virtual const char* GetName() = 0;
  virtual const char* GetDescription() = 0;
  virtual int GetType() = 0;
  // Interface version, 1.
  virtual int GetVersion() = 0;
  // Closes whatever the object holds open and destroys it inside the plug-in;
  // the object is gone when this returns.
  virtual void Release() = 0;

protected:
  // Destroyed only through Release, with the plug-in's own allocator.
  ~IPluginInterface() = default;
};
