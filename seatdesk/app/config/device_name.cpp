// Exact-name lookups over the wave devices of one direction.
#include "config/device_name.h"

#include <optional>

#include "pelta/array.h"
#include "pelta/io/device_enum.h"
#include "pelta/string.h"

namespace config {
namespace {

// Empty when the devices cannot be listed.
std::optional<bool> Listed(bool capture, const std::string& name) {
  auto devices = pelta::io::IDeviceEnum::New(capture);
  if (!devices)
    return std::nullopt;
  auto list = devices->List();
  if (!list)
    return std::nullopt;
  for (unsigned i = 0; i < list->Count(); ++i) {
    auto device = std::dynamic_pointer_cast<pelta::IString>(list->At(i));
    if (device && name == device->c_str())
      return true;
  }
  return false;
}

} // namespace

bool HasDevice(bool capture, const std::string& name) { return Listed(capture, name).value_or(false); }

void ValidateDeviceName(bool capture, std::string& name) {
  if (!Listed(capture, name).value_or(true))
    name.clear();
}

} // namespace config
