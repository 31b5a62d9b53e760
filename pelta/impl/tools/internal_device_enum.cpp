// Device table and preferred-device lookup.
#include "tools/internal_device_enum.h"

#include "runtime/settings.h"
#include "wave/wave_backend.h"

namespace pelta::tools {

// Returns an empty string for empty or all-blank text, otherwise the span from the first to the
// last non-blank, e.g. " Mic 1\r\n" gives "Mic 1".
std::string TrimBlanks(std::string_view text) {
  const char* blanks = " \t\r\n\v\f";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos)
    return {};
  const size_t last = text.find_last_not_of(blanks);
  return std::string(text.substr(first, last - first + 1));
}

namespace {
// Folds only ASCII A to Z; every other byte must be equal.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i]))
      return false;
  return true;
}
} // namespace

// Names are stored trimmed, so Find compares trimmed text with trimmed text.
InternalDeviceEnum::InternalDeviceEnum(bool capture) {
  const auto direction = capture ? wave::Direction::Capture : wave::Direction::Playback;
  for (const auto& info : wave::CurrentBackend()->List(direction))
    m_names.push_back(TrimBlanks(info.name));

  const rt::Settings mapper(kSoundMapperKey);
  // "Record" for capture and "Playback" for playback, with "" when the value is absent.
  const std::string wanted = TrimBlanks(mapper.Get(capture ? "Record" : "Playback", ""));
  // Looked up while the preferred name is still empty, so an absent value
  // makes the first device the preferred one.
  const int index = Find(wanted);
  // This check covers an empty device list, where Find("") still returns 0.
  if (index >= 0 && size_t(index) < m_names.size())
    m_preferred = m_names[size_t(index)];
}

int InternalDeviceEnum::Find(std::string_view name) const {
  std::string wanted = TrimBlanks(name);
  if (wanted.empty())
    wanted = m_preferred;
  if (wanted.empty())
    return 0;
  // At most nine digits pass, so n stays below 10^9 and fits in int. For example, "#2" is index 2
  // only when at least three devices are listed.
  if (wanted[0] == '#') {
    // Only a plain decimal number names an index.
    if (wanted.size() == 1 || wanted.size() > 10)
      return -1;
    uint64_t n = 0;
    for (size_t i = 1; i < wanted.size(); ++i) {
      if (wanted[i] < '0' || wanted[i] > '9')
        return -1;
      n = n * 10 + uint64_t(wanted[i] - '0');
    }
    return n < m_names.size() ? int(n) : -1;
  }
  // The first match wins, so duplicate names resolve to the lowest index.
  for (size_t i = 0; i < m_names.size(); ++i)
    if (EqualNoCase(m_names[i], wanted))
      return int(i);
  return -1;
}

} // namespace pelta::tools
