// Device paths of USB devices.
#include "usb/usb_device_path.h"

#include <algorithm>
#include <cctype>

namespace USBController {
namespace {

constexpr size_t kIdDigits = 4;

// Accepts one to four hex digits and pads them with zeros on the left to four, lower case: "4D"
// becomes "004d", while "", "12345" and "12g4" give none.
std::optional<std::string> NormaliseId(const std::string& id) {
  if (id.empty() || id.size() > kIdDigits)
    return std::nullopt;
  if (!std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isxdigit(c) != 0; }))
    return std::nullopt;
  return std::string(kIdDigits - id.size(), '0') + ToLowerAscii(id);
}

} // namespace

// Only A to Z change; every other byte, including those of multi-byte UTF-8 characters, is kept.
std::string ToLowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z')
      c = char(c - 'A' + 'a');
  return text;
}

std::optional<std::string> MakeUsbDevicePath(const std::string& vid, const std::string& pid,
                                             const std::string& sysname) {
  const auto v = NormaliseId(vid);
  const auto p = NormaliseId(pid);
  if (!v || !p || sysname.empty())
    return std::nullopt;
  // Ids "46D" and "C52B" with sysname "1-2" give "usb#vid_046d&pid_c52b#1-2".
  return "usb#vid_" + *v + "&pid_" + *p + "#" + ToLowerAscii(sysname);
}

std::optional<std::string> MakeUsbDevicePathFromProduct(const std::string& product, const std::string& sysname) {
  const size_t first = product.find('/');
  if (first == std::string::npos)
    return std::nullopt;
  const size_t second = product.find('/', first + 1);
  // The pid ends at the second slash, or at the end when PRODUCT has only two fields, so
  // "46d/c52b" also works.
  const size_t pidEnd = second == std::string::npos ? product.size() : second;
  return MakeUsbDevicePath(product.substr(0, first), product.substr(first + 1, pidEnd - first - 1), sysname);
}

} // namespace USBController
