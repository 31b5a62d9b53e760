// Device names checked against the wave devices present, by exact name.
#pragma once

#include <string>

namespace config {

// true when a capture (or playback) device is called exactly `name`.
bool HasDevice(bool capture, const std::string& name);
// Turns a name that no present device has into "" (the default device); a
// name stays when the devices cannot be listed at all.
void ValidateDeviceName(bool capture, std::string& name);

} // namespace config
