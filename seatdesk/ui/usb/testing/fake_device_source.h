// A device source for tests: the test plugs and unplugs devices by path, and
// the notices are delivered on the calling thread, as a real source would
// from its own. Any thread may plug and unplug.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "usb/usb_device_source.h"

namespace usbtest {

class FakeDeviceSource : public USBController::IUsbDeviceSource {
public:
  std::vector<std::string> Enumerate() override;
  bool Watch(NoticeFn fn) override;
  void Stop() override;

  // Present from now on; an arrival notice follows while watched.
  void Plug(const std::string& path);
  // Gone; a removal notice with its path follows while watched.
  void Unplug(const std::string& path);
  // A system that gives no notices.
  void RefuseWatching() { m_refuse = true; }
  bool Watched();

private:
  void Deliver(const USBController::UsbDeviceNotice& notice);

  std::mutex m_mutex;
  std::vector<std::string> m_present;
  NoticeFn m_fn;
  bool m_refuse = false;
  // Held while a notice is delivered, so that Stop waits it out.
  std::mutex m_delivering;
};

} // namespace usbtest
