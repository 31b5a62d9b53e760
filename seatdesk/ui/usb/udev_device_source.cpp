// The USB devices of this system through libudev. Enumeration reads sysfs
// and needs no daemon; notices come from udevd's monitor when udevd runs (it
// has finished with the device by then), else straight from the kernel.
#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "runtime/trace.h"
#include "usb/usb_device_path.h"
#include "usb/usb_device_source.h"

namespace USBController {
namespace {

constexpr const char* kModule = "udev_device_source";
constexpr const char* kSubsystem = "usb";
constexpr const char* kDeviceType = "usb_device";
// Present while udevd runs.
constexpr const char* kUdevdControl = "/run/udev/control";

// UdevDeleter gives each libudev handle type its own unref, so a UdevPtr drops the one reference
// taken by the matching new or receive call when it leaves scope, including on every early return
// in Enumerate, Watch and Receive.
struct UdevDeleter {
  void operator()(udev* u) const { udev_unref(u); }
  void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
  void operator()(udev_device* d) const { udev_device_unref(d); }
  void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
};
template <class T> using UdevPtr = std::unique_ptr<T, UdevDeleter>;

// Turns a null C string from libudev into an empty std::string, so comparisons and concatenation
// never touch a null pointer.
std::string Text(const char* value) { return value ? value : ""; }

// A device's path from its id attributes; a device that has gone (a removal)
// has no attributes left, only its uevent's PRODUCT.
std::optional<std::string> PathOf(udev_device* device) {
  // The ids come from sysfs when both are readable; MakeUsbDevicePath still gives none when either
  // is not one to four hex digits or the sysname is empty.
  const std::string sysname = Text(udev_device_get_sysname(device));
  const char* vid = udev_device_get_sysattr_value(device, "idVendor");
  const char* pid = udev_device_get_sysattr_value(device, "idProduct");
  if (vid && pid)
    return MakeUsbDevicePath(vid, pid, sysname);
  // Fallback for removals: a PRODUCT of "46d/c52b/1201" with sysname "1-2" gives the ids 046d and
  // c52b; a missing PRODUCT reads as empty, has no slash and gives no path.
  return MakeUsbDevicePathFromProduct(Text(udev_device_get_property_value(device, "PRODUCT")), sysname);
}

// Both tests are needed, since the usb subsystem also lists entries of other devtypes, such as
// interfaces, which must not be counted as devices.
bool IsUsbDevice(udev_device* device) {
  return Text(udev_device_get_subsystem(device)) == kSubsystem &&
         Text(udev_device_get_devtype(device)) == kDeviceType;
}

class UdevDeviceSource final : public IUsbDeviceSource {
public:
  ~UdevDeviceSource() override { Stop(); }

  // Each call builds a fresh context and scans sysfs; any set-up failure gives an empty list and a
  // trace line, not an error.
  std::vector<std::string> Enumerate() override {
    std::vector<std::string> paths;
    UdevPtr<udev> context(udev_new());
    if (!context) {
      PTRACE(1, kModule, "WARN\tUdevDeviceSource no udev context, no devices listed");
      return paths;
    }
    UdevPtr<udev_enumerate> enumerate(udev_enumerate_new(context.get()));
    if (!enumerate || udev_enumerate_add_match_subsystem(enumerate.get(), kSubsystem) < 0 ||
        udev_enumerate_scan_devices(enumerate.get()) < 0) {
      PTRACE(1, kModule, "WARN\tUdevDeviceSource USB devices could not be listed");
      return paths;
    }
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
      // A device that went away meanwhile is simply not listed.
      UdevPtr<udev_device> device(udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
      if (!device || !IsUsbDevice(device.get()))
        continue;
      if (auto path = PathOf(device.get()))
        paths.push_back(std::move(*path));
    }
    return paths;
  }

  bool Watch(NoticeFn fn) override {
    // Stopping first means a second Watch replaces the running thread rather than adding one;
    // until the members are assigned below, a refusal leaves the source stopped and the UdevPtr
    // locals release what was made.
    Stop();
    UdevPtr<udev> context(udev_new());
    if (!context)
      return Refuse("no udev context");
    // Without udevd's control socket, udevd is taken to be absent and the kernel's own netlink
    // events are read instead.
    const bool udevdRuns = ::access(kUdevdControl, F_OK) == 0;
    const char* source = udevdRuns ? "udev" : "kernel";
    UdevPtr<udev_monitor> monitor(udev_monitor_new_from_netlink(context.get(), source));
    if (!monitor)
      return Refuse(std::string("the ") + source + " monitor cannot be made: " + std::strerror(errno));
    udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), kSubsystem, kDeviceType);
    const int rc = udev_monitor_enable_receiving(monitor.get());
    if (rc < 0)
      return Refuse(std::string("the ") + source + " monitor cannot receive: " + std::strerror(-rc));
    // Non-blocking eventfd used only to wake Run's poll from Stop.
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0)
      return Refuse(std::string("no wake-up descriptor: ") + std::strerror(errno));
    m_context = std::move(context);
    m_monitor = std::move(monitor);
    m_wake = wake;
    // The thread starts last, after m_monitor and m_wake are set, because Run reads both from its
    // first line.
    m_thread = std::thread([this, fn = std::move(fn)] { Run(fn); });
    PTRACE(3, kModule, "INFO\tUdevDeviceSource device notices from the " << source);
    return true;
  }

  // Without a running thread there is nothing to tear down, so Stop before Watch, or twice, does
  // nothing.
  void Stop() override {
    if (!m_thread.joinable())
      return;
    // Writing 1 makes the eventfd readable, which ends Run; the join then waits for any Receive in
    // progress, so fn has returned before Stop does.
    const uint64_t one = 1;
    if (::write(m_wake, &one, sizeof one) < 0)
      PTRACE(0, kModule, "ERR\tUdevDeviceSource cannot wake the monitor: " << std::strerror(errno));
    m_thread.join();
    ::close(m_wake);
    m_wake = -1;
    // Descriptor and handles go only after the join, because the thread uses them until it
    // returns; the monitor goes before the context it was made from.
    m_monitor.reset();
    m_context.reset();
  }

private:
  static bool Refuse(const std::string& why) {
    PTRACE(1, kModule, "WARN\tUdevDeviceSource no device notices: " << why);
    return false;
  }

  void Run(const NoticeFn& fn) {
    // Index 0 is the monitor's socket, index 1 the wake-up eventfd; a timeout of -1 blocks until
    // either is ready.
    pollfd fds[2] = {{udev_monitor_get_fd(m_monitor.get()), POLLIN, 0}, {m_wake, POLLIN, 0}};
    for (;;) {
      // A signal only restarts the wait; any other poll error ends the thread, and no notices come
      // until Watch is called again.
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR)
          continue;
        PTRACE(0, kModule, "ERR\tUdevDeviceSource monitor stopped: " << std::strerror(errno));
        return;
      }
      // The wake-up is tested before the monitor, so Stop ends the loop even while device events
      // are pending; those stay unread.
      if (fds[1].revents)
        return;
      // An error or hang-up on the socket also ends the thread, since polling it again would
      // return at once.
      if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
        PTRACE(0, kModule, "ERR\tUdevDeviceSource monitor closed");
        return;
      }
      if (fds[0].revents & POLLIN)
        Receive(fn);
    }
  }

  // Reads one event; entries that are not whole USB devices, actions other than add and remove,
  // and devices whose path cannot be formed are dropped without calling fn.
  void Receive(const NoticeFn& fn) {
    UdevPtr<udev_device> device(udev_monitor_receive_device(m_monitor.get()));
    if (!device || !IsUsbDevice(device.get()))
      return;
    const std::string action = Text(udev_device_get_action(device.get()));
    // Arrival here only gives the field a value; the branches below set the kind or return.
    UsbDeviceNotice notice{UsbDeviceNotice::Arrival, {}};
    if (action == "add")
      notice.kind = UsbDeviceNotice::Arrival;
    else if (action == "remove")
      notice.kind = UsbDeviceNotice::Removal;
    else
      return;
    auto path = PathOf(device.get());
    if (!path)
      return;
    notice.path = std::move(*path);
    fn(notice);
  }

  UdevPtr<udev> m_context;
  UdevPtr<udev_monitor> m_monitor;
  int m_wake = -1;
  std::thread m_thread;
};

} // namespace

// The concrete class stays in the anonymous namespace; callers see only IUsbDeviceSource.
std::unique_ptr<IUsbDeviceSource> NewUdevDeviceSource() { return std::make_unique<UdevDeviceSource>(); }

} // namespace USBController
