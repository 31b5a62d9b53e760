// IUsbDeviceSource: the USB devices present and the notices of devices
// arriving and leaving, in place of the system's device enumerator and its
// device-change notices. A device is named by its path,
// "usb#vid_xxxx&pid_yyyy#" and the system's device name, lower case.
//
// Enumerate and Watch/Stop belong to the GUI thread; notices arrive on a
// thread of the source, which must not wait for the GUI thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace USBController {

struct UsbDeviceNotice {
  enum Kind { Arrival, Removal };
  Kind kind;
  std::string path;
};

class IUsbDeviceSource {
public:
  using NoticeFn = std::function<void(const UsbDeviceNotice&)>;

  virtual ~IUsbDeviceSource() = default;

  // Paths of the USB devices present now.
  virtual std::vector<std::string> Enumerate() = 0;
  // Starts delivering notices to `fn`. false (with a trace line saying why)
  // when this system gives none.
  virtual bool Watch(NoticeFn fn) = 0;
  // Stops the notices; returns once no call to the function runs, and none
  // follows.
  virtual void Stop() = 0;
};

// The system's devices through libudev: enumerated from sysfs, notices from
// udevd when it runs, else from the kernel.
std::unique_ptr<IUsbDeviceSource> NewUdevDeviceSource();

} // namespace USBController
