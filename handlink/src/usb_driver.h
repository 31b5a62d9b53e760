// CUSBDriver: the plug-in object. Turns the handset library's events (keys,
// hook switch, speaker) into the desktop's key codes, and drives the
// handset's speaker and display.
//
// The GUI thread calls Open, Close, Control and Release; the library's own
// thread calls DeviceCallback. One lock guards the fields both share; reports
// to the sink are made outside it, only while open, and Close returns once no
// callback is under way.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "handlink/plugin_interface.h"
#include "handlink/plugin_properties.h"
#include "handlink/plugin_usb_driver.h"

namespace handlink {

class CUSBDriver final : public IPluginInterface, public IPluginProperties, public IPluginUSBDriver {
public:
  // Control flags.
  static constexpr int kFlagShowText = 1;
  static constexpr int kFlagSetMode = 2;

  CUSBDriver() = default;
  CUSBDriver(const CUSBDriver&) = delete;
  CUSBDriver& operator=(const CUSBDriver&) = delete;

  const char* GetName() override;
  const char* GetDescription() override;
  int GetType() override;
  int GetVersion() override;
  void Release() override;

  int ShowProperties() override;

  const char* GetPID() override;
  const char* GetVID() override;
  const char* GetStatusText() override;
  int Open(IUSBPluginManager* sink) override;
  int Close() override;
  int Control(int flags, int mode, const char* text) override;

  // Registered with the handset library; `context` is the driver.
  static void DeviceCallback(int event, int value, void* context);

private:
  using Lock = std::unique_lock<std::mutex>;

  ~CUSBDriver() = default;

  void OnEvent(int event, int value);
  // Each returns false when the driver was closed while a report ran; the
  // event's handling then stops.
  bool OnKey(Lock& lock, int handsetKey);
  bool OnHook(Lock& lock, bool lifted);
  bool ToggleHandsFree(Lock& lock);
  bool Report(Lock& lock, int code);
  void OnModelEvent();
  void OnSpeakerEvent(int value);
  void SetHandsFree(bool on);
  void ShowText(const std::string& text);
  int QueryKeyState();
  void ControlLocked(int flags, int mode, const std::string& text);

  std::mutex m_lock;
  std::condition_variable m_idle; // a callback ended
  uint32_t m_model = 0;
  int m_offHook = 1;
  int m_handsFree = 0;
  int m_callMode = 0;
  IUSBPluginManager* m_sink = nullptr;
  bool m_open = false;
  int m_callbacksRunning = 0;
  // Touched only on the GUI thread.
  bool m_registered = false;
};

} // namespace handlink
