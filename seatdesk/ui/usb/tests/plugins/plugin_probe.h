// What the test plug-ins report (made, released, unloaded), kept in a library
// of its own that stays loaded while they come and go.
#pragma once

#include <string>
#include <vector>

#define USB_PLUGIN_PROBE_API __attribute__((visibility("default")))

namespace usbprobe {

USB_PLUGIN_PROBE_API void Record(const std::string& what);
USB_PLUGIN_PROBE_API std::vector<std::string> Events();
USB_PLUGIN_PROBE_API void Clear();

} // namespace usbprobe
