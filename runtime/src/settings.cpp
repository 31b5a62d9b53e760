// Settings files hold "name=value" lines; names and values are escaped so
// that any text (newlines, '=', backslashes) survives a round trip.
#include "runtime/settings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <sys/stat.h>

#include "runtime/files.h"
#include "runtime/trace.h"

namespace rt {
namespace {

constexpr const char* kModule = "settings";

std::mutex g_settingsMutex; // read-modify-write of one key's file, and the cache

// What a file looked like when it was read: the same look, the same text,
// so a question costs a stat instead of a read. Anyone's change to the file
// (a new inode from an atomic write, or new times) makes it read again.
struct FileLook {
  int error = 0; // of stat; 0 when the file was there
  dev_t dev = 0;
  ino_t ino = 0;
  mode_t mode = 0;
  off_t size = 0;
  timespec mtime{};
  timespec ctime{};

  static FileLook Of(const std::string& path) {
    FileLook look;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      look.error = errno;
      return look;
    }
    look.dev = st.st_dev;
    look.ino = st.st_ino;
    look.mode = st.st_mode;
    look.size = st.st_size;
    look.mtime = st.st_mtim;
    look.ctime = st.st_ctim;
    return look;
  }
  bool operator==(const FileLook& o) const {
    return error == o.error && dev == o.dev && ino == o.ino && mode == o.mode && size == o.size &&
           mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
           ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

struct CachedFile {
  FileLook look;
  std::map<std::string, std::string> values;
};

// By file path: a handful of keys for the life of the process.
std::map<std::string, CachedFile>& Cache() {
  static std::map<std::string, CachedFile> cache;
  return cache;
}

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

namespace {

std::map<std::string, std::string> Parse(const std::string& text) {
  std::map<std::string, std::string> values;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos)
      continue;
    values[Unescape(line.substr(0, eq))] = Unescape(line.substr(eq + 1));
  }
  return values;
}

// Defaults, with one warning, for anything but a small readable file; the
// file itself is left for the user's next save to replace.
std::map<std::string, std::string> ReadValues(const std::string& path) {
  std::string text;
  switch (ReadRegularFile(path, kSettingsFileMaxBytes, text)) {
  case ReadStatus::kRead:
    return Parse(text);
  case ReadStatus::kMissing:
    break;
  case ReadStatus::kNotRegular:
    PTRACE(1, kModule, "WARN\tSettings " << path << " is not a regular file, defaults kept");
    break;
  case ReadStatus::kTooLarge:
    PTRACE(1, kModule, "WARN\tSettings " << path << " is over " << kSettingsFileMaxBytes << " bytes, defaults kept");
    break;
  case ReadStatus::kFailed:
    PTRACE(1, kModule, "WARN\tSettings cannot read " << path << ": " << std::strerror(errno) << ", defaults kept");
    break;
  }
  return {};
}

} // namespace

const std::map<std::string, std::string>& Settings::Load() const {
  const std::string path = FilePath();
  const FileLook look = FileLook::Of(path);
  auto [it, added] = Cache().try_emplace(path);
  if (added || !(it->second.look == look)) {
    it->second.look = look;
    it->second.values = ReadValues(path);
  }
  return it->second.values;
}

bool Settings::Store(const std::map<std::string, std::string>& values) const {
  std::string path = FilePath();
  if (!MakeDirectories(std::filesystem::path(path).parent_path().string()))
    return false;
  std::string text;
  for (auto& [name, value] : values)
    text += Escape(name) + "=" + Escape(value) + "\n";
  if (!WriteFileAtomic(path, text, kPrivateFileMode))
    return false;
  // What was just written need not be read back.
  CachedFile& cached = Cache()[path];
  cached.look = FileLook::Of(path);
  cached.values = values;
  return true;
}

std::optional<std::string> Settings::Get(const std::string& name) const {
  std::lock_guard<std::mutex> lock(g_settingsMutex);
  const auto& values = Load();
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
