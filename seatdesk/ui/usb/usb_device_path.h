// How a USB device is named for matching by vendor and product id: the path
// "usb#vid_xxxx&pid_yyyy#" followed by the system's device name, lower case.
#pragma once

#include <optional>
#include <string>

namespace USBController {

std::string ToLowerAscii(std::string text);

// Ids are four hexadecimal digits; shorter ones are padded, anything that is
// not one to four hexadecimal digits gives none.
std::optional<std::string> MakeUsbDevicePath(const std::string& vid, const std::string& pid,
                                             const std::string& sysname);

// From a uevent's PRODUCT value, "vid/pid/bcd" in hexadecimal without
// leading zeros (as the kernel writes it).
std::optional<std::string> MakeUsbDevicePathFromProduct(const std::string& product, const std::string& sysname);

} // namespace USBController
