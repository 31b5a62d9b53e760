// Settings files hold "name=value" lines; names and values are escaped so
// that any text (newlines, '=', backslashes) survives a round trip.
#include "runtime/settings.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sstream>

#include "runtime/files.h"

namespace rt {
namespace {
std::mutex g_settingsMutex; // read-modify-write of one key's file

std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
    case '\\': out += "\\\\"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '=': out += "\\e"; break;
    default: out += c;
    }
  }
  return out;
}

std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    char c = s[++i];
    out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 'e' ? '=' : c;
  }
  return out;
}
} // namespace

Settings::Settings(std::string key) : m_key(std::move(key)) {}

std::string Settings::ConfigHome() {
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x)
    return x;
  const char* home = std::getenv("HOME");
  return JoinPath(home && *home ? home : "/tmp", ".config");
}

std::string Settings::FilePath() const { return JoinPath(ConfigHome(), m_key); }

std::map<std::string, std::string> Settings::Load() const {
  std::map<std::string, std::string> values;
  auto text = ReadFile(FilePath());
  if (!text)
    return values;
  std::istringstream in(*text);
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos)
      continue;
    values[Unescape(line.substr(0, eq))] = Unescape(line.substr(eq + 1));
  }
  return values;
}

bool Settings::Store(const std::map<std::string, std::string>& values) const {
  std::string path = FilePath();
  if (!MakeDirectories(std::filesystem::path(path).parent_path().string()))
    return false;
  std::string text;
  for (auto& [name, value] : values)
    text += Escape(name) + "=" + Escape(value) + "\n";
  return WriteFileAtomic(path, text, kPrivateFileMode);
}

std::optional<std::string> Settings::Get(const std::string& name) const {
  std::lock_guard<std::mutex> lock(g_settingsMutex);
  auto values = Load();
  auto it = values.find(name);
  if (it == values.end())
    return std::nullopt;
  return it->second;
}

std::string Settings::Get(const std::string& name, const std::string& dflt) const {
  return Get(name).value_or(dflt);
}

bool Settings::Set(const std::string& name, const std::string& value) {
  std::lock_guard<std::mutex> lock(g_settingsMutex);
  auto values = Load();
  values[name] = value;
  return Store(values);
}

bool Settings::Remove(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_settingsMutex);
  auto values = Load();
  if (!values.erase(name))
    return true;
  return Store(values);
}

std::map<std::string, std::string> Settings::All() const {
  std::lock_guard<std::mutex> lock(g_settingsMutex);
  return Load();
}

} // namespace rt
