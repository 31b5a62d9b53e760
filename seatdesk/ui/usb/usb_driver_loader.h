// CUsbDriverLoader: the handset plug-ins of one folder. Every regular file in
// it that loads, exports "CreateInstance" and yields a USB driver stays loaded
// with its driver object; anything else is dropped with one warning naming
// the file and why. GUI thread only.
#pragma once

#include <string>
#include <vector>

class IPluginUSBDriver;

namespace USBController {

class CUsbDriverLoader {
public:
  CUsbDriverLoader() = default;
  // Unload.
  virtual ~CUsbDriverLoader();
  CUsbDriverLoader(const CUsbDriverLoader&) = delete;
  CUsbDriverLoader& operator=(const CUsbDriverLoader&) = delete;

  // Unloads, creates the folder when it is missing, then loads its plug-ins
  // in name order.
  void Load(const std::string& folder);
  // Releases every driver object, then closes every library.
  void Unload();

  // The first driver, in load order, whose "vid_xxxx&pid_yyyy" occurs in the
  // path (compared in lower case); null when none serves it.
  IPluginUSBDriver* FindDriver(const std::string& devicePath) const;

  const std::vector<IPluginUSBDriver*>& Drivers() const { return m_drivers; }

private:
  // Null when the file is not a USB driver plug-in; `why` then says so.
  IPluginUSBDriver* LoadOne(const std::string& path, void*& library, std::string& why);

  std::vector<IPluginUSBDriver*> m_drivers;
  // Library handles in load order, apart from the drivers.
  std::vector<void*> m_modules;
};

} // namespace USBController
