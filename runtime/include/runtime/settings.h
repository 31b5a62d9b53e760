// The settings store in place of the registry: one small file of "name=value"
// lines per key under $XDG_CONFIG_HOME (else ~/.config), e.g. the key
// "seatdesk" or "Sound Mapper". Every change rewrites the key's file
// atomically, so a failure never leaves half a file. A file is read once and
// again only after it changes; one that is not a small regular file gives
// defaults and a warning, and stays as it is until a value is set.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace rt {

class Settings {
public:
  // `key` names the file below the configuration folder ("seatdesk/settings").
  explicit Settings(std::string key);

  std::optional<std::string> Get(const std::string& name) const;
  std::string Get(const std::string& name, const std::string& dflt) const;
  bool Set(const std::string& name, const std::string& value);
  bool Remove(const std::string& name);
  std::map<std::string, std::string> All() const;
  std::string FilePath() const;

  // The configuration folder: $XDG_CONFIG_HOME, else $HOME/.config.
  static std::string ConfigHome();

private:
  // The file's values, read again only when the file has changed; the
  // settings lock is held.
  const std::map<std::string, std::string>& Load() const;
  bool Store(const std::map<std::string, std::string>& values) const;
  std::string m_key;
};

} // namespace rt
