// CUsbPhoneMgr: the desktop's side of the handset plug-ins. It loads the
// plug-ins, matches the USB devices present to their drivers by vendor and
// product id, asks the agent whether to use a handset it found, opens and
// closes the drivers (retrying a refused open every second), and tells the
// listening windows what the handset reports (ui::wxEVT_USBPHONE_EVENT).
//
// GUI thread only, except OnDeviceEvent, which a driver calls on its device
// thread: it only posts the key to the manager's hidden window, so listeners
// are read and changed on the GUI thread alone.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <wx/weakref.h>
#include <wx/window.h>

#include "handlink/usb_plugin_manager.h"
#include "msgwin/message_window.h"
#include "usb/usb_device_source.h"
#include "usb/usb_driver_loader.h"

class IPluginUSBDriver;

namespace USBController {

class CUsbPhoneMgr : public IUSBPluginManager {
public:
  using CUsbDriverLoader = ::USBController::CUsbDriverLoader;

  // Class of the hidden window, and its retry timer.
  static constexpr const char* kWindowClass = "CUSBDriverMgr";
  static constexpr std::uintptr_t TIMER_USB_RETRY = 4976;
  static constexpr std::uint32_t kRetryPeriodMs = 1000;

  // The system's USB devices, and the folder "Plugins" beside the executable.
  CUsbPhoneMgr();
  // `devices` may be null: then no device is ever found.
  CUsbPhoneMgr(std::unique_ptr<IUsbDeviceSource> devices, std::string pluginFolder);
  ~CUsbPhoneMgr() override;
  CUsbPhoneMgr(const CUsbPhoneMgr&) = delete;
  CUsbPhoneMgr& operator=(const CUsbPhoneMgr&) = delete;

  void OnDeviceEvent(int code, int reserved) override;
  void AddListener(wxWindow* listener) override;
  void RemoveListener(wxWindow* listener) override;
  int Control(int flags, int mode, const char* text) override;

  // Maps the handsets present to their drivers. Returns the driver of a
  // handset found now, or null when none was found or one was known before.
  IPluginUSBDriver* ScanDevices();
  // Asks the agent whether to use the handsets; opens the mapped drivers on
  // OK (1), closes them otherwise (0).
  int AskToEnable();

  // Device path (lower case) to the driver serving it; the loader owns them.
  const std::map<std::string, IPluginUSBDriver*>& DeviceMap() const { return m_devices; }
  const CUsbDriverLoader& Loader() const { return m_loader; }
  bool HasWindow() const { return m_window != 0; }

  static std::string DefaultPluginFolder();

protected:
  // Queues ui::wxEVT_USBPHONE_EVENT to every live listener, in the order added.
  virtual void NotifyListeners(int wparam, int lparam);

private:
  // What the drivers report to. A member of its own, so a report that runs
  // while the manager's destructor closes the drivers never dispatches
  // through the manager's changing virtual table.
  class DeviceSink final : public IUSBPluginManager {
  public:
    explicit DeviceSink(CUsbPhoneMgr& owner) : m_owner(owner) {}
    void OnDeviceEvent(int code, int reserved) override;
    void AddListener(wxWindow* listener) override;
    void RemoveListener(wxWindow* listener) override;
    int Control(int flags, int mode, const char* text) override;

  private:
    CUsbPhoneMgr& m_owner;
  };

  void PostKey(int code);
  void CreateHiddenWindow();
  void RegisterForDevices();
  void LoadPlugins();
  void OnDeviceArrival();
  void OnDeviceRemoval(const std::string& path);
  void SetDriversOpen(int flag);
  void OnRetryTimer(std::uintptr_t id);
  msgwin::LResult WindowProc(unsigned message, msgwin::WParam wparam, msgwin::LParam lparam);

  std::vector<wxWeakRef<wxWindow>> m_listeners;
  CUsbDriverLoader m_loader;
  std::map<std::string, IPluginUSBDriver*> m_devices;
  // Set once before any driver opens; read by OnDeviceEvent on device threads.
  msgwin::WindowHandle m_window = 0;
  std::unique_ptr<IUsbDeviceSource> m_source;
  std::string m_pluginFolder;
  DeviceSink m_sink{*this};
};

} // namespace USBController
