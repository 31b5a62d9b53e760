// The device-name table of one direction, as the wave layer lists it, and
// the user's preferred device from the settings store ("Sound Mapper": values
// "Record" and "Playback"). Built whole by the constructor; read-only after.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pelta::tools {

class InternalDeviceEnum {
public:
  // The settings key in place of the registry key
  // "HKEY_CURRENT_USER\Software\Microsoft\Multimedia\Sound Mapper".
  static constexpr const char* kSoundMapperKey = "Sound Mapper";

  explicit InternalDeviceEnum(bool capture);

  // Index of a device name: the trimmed name compared without regard to the
  // case of ASCII letters; "" means the preferred device (index 0 when there
  // is none); "#" and a decimal number an index. -1 when nothing matches.
  int Find(std::string_view name) const;

  const std::vector<std::string>& Names() const { return m_names; }
  const std::string& Preferred() const { return m_preferred; }

private:
  std::vector<std::string> m_names;
  std::string m_preferred;
};

std::string TrimBlanks(std::string_view text);

} // namespace pelta::tools
