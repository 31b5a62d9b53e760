// Download file names.
#include "web/download_path.h"

#include <cstdlib>

#include "runtime/files.h"

namespace download {

namespace {
constexpr const char* kFallbackName = "download";
} // namespace

std::string Folder() {
  if (const char* d = std::getenv("XDG_DOWNLOAD_DIR"); d && *d)
    return d;
  const char* home = std::getenv("HOME");
  return rt::JoinPath(home && *home ? home : "/tmp", "Downloads");
}

std::string BaseName(const std::string& suggested) {
  // Both separators: the name comes from a server that may think in either.
  const auto slash = suggested.find_last_of("/\\");
  std::string name = slash == std::string::npos ? suggested : suggested.substr(slash + 1);
  for (auto& c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      c = '_';
  }
  if (name.empty() || name == "." || name == "..")
    return kFallbackName;
  return name;
}

std::string FreePath(const std::string& folder, const std::string& name) {
  const std::string first = rt::JoinPath(folder, name);
  if (!rt::FileExists(first))
    return first;
  // "report.tar" -> "report (1).tar"; a leading dot is part of the stem.
  const auto dot = name.find_last_of('.');
  const bool hasExt = dot != std::string::npos && dot > 0;
  const std::string stem = hasExt ? name.substr(0, dot) : name;
  const std::string ext = hasExt ? name.substr(dot) : "";
  for (int n = 1; n < kMaxTries; ++n) {
    const std::string path = rt::JoinPath(folder, stem + " (" + std::to_string(n) + ")" + ext);
    if (!rt::FileExists(path))
      return path;
  }
  return {};
}

} // namespace download
