// Device paths from sysfs ids and from a uevent's PRODUCT value.
#include <gtest/gtest.h>

#include "usb/usb_device_path.h"

using USBController::MakeUsbDevicePath;
using USBController::MakeUsbDevicePathFromProduct;

// Each case gives vendor id, product id and sysfs name, and a null expected path means an empty
// result. Ids come out lower-cased and padded to four digits, so B001 becomes b001 and 46d becomes
// 046d. An empty id, a five-digit id, a non-hex digit or an empty sysname gives nothing.
TEST(UsbDevicePath, FromIdAttributes) {
  struct Case {
    const char* vid;
    const char* pid;
    const char* sysname;
    const char* path; // null: none
  };
  const Case cases[] = {
      {"6993", "b001", "1-1", "usb#vid_6993&pid_b001#1-1"},
      {"6993", "B001", "1-1.4", "usb#vid_6993&pid_b001#1-1.4"},
      {"46d", "c52b", "2-3", "usb#vid_046d&pid_c52b#2-3"},
      {"", "b001", "1-1", nullptr},
      {"69930", "b001", "1-1", nullptr},
      {"69g3", "b001", "1-1", nullptr},
      {"6993", "b001", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.vid) + "/" + c.pid + "/" + c.sysname);
    const auto path = MakeUsbDevicePath(c.vid, c.pid, c.sysname);
    if (!c.path) {
      EXPECT_FALSE(path);
      continue;
    }
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, c.path);
  }
}

// PRODUCT is read as vendor/product with an optional third field that never reaches the path, as
// 781/5567 shows. An empty field, a missing product or a non-hex vendor gives nothing. The sysname
// is always 1-1 here, so every expected path ends in #1-1.
TEST(UsbDevicePath, FromTheProductOfAUevent) {
  struct Case {
    const char* product;
    const char* path; // null: none
  };
  const Case cases[] = {
      {"6993/b001/100", "usb#vid_6993&pid_b001#1-1"},
      {"46d/C52B/1201", "usb#vid_046d&pid_c52b#1-1"},
      {"781/5567", "usb#vid_0781&pid_5567#1-1"},
      {"", nullptr},
      {"6993", nullptr},
      {"6993//100", nullptr},
      {"zz/b001/100", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.product);
    const auto path = MakeUsbDevicePathFromProduct(c.product, "1-1");
    if (!c.path) {
      EXPECT_FALSE(path);
      continue;
    }
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, c.path);
  }
}
