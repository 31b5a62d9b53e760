// The libudev source on whatever system runs the tests: it lists what is
// there (often nothing in a container) and its monitor either starts and
// stops, or says why it cannot.
#include <gtest/gtest.h>

#include "runtime/trace.h"
#include "usb/usb_device_source.h"

using namespace USBController;

TEST(UdevDeviceSource, EnumeratesWellFormedPaths) {
  auto source = NewUdevDeviceSource();
  for (const std::string& path : source->Enumerate()) {
    SCOPED_TRACE(path);
    EXPECT_EQ(path.rfind("usb#vid_", 0), 0u);
    EXPECT_EQ(path.find("&pid_"), 12u);
    EXPECT_EQ(path[21], '#');
  }
}

TEST(UdevDeviceSource, MonitorStartsOrSaysWhyNot) {
  PTrace::Capture trace(3);
  auto source = NewUdevDeviceSource();
  if (source->Watch([](const UsbDeviceNotice&) {})) {
    EXPECT_TRUE(trace.Contains("INFO\tUdevDeviceSource device notices from the "));
    source->Stop();
    source->Stop();
  } else {
    EXPECT_TRUE(trace.Contains("WARN\tUdevDeviceSource no device notices: "));
  }
  // Watching again after a stop, and destroying while watched, end cleanly.
  source->Watch([](const UsbDeviceNotice&) {});
  source.reset();
}
