// File helpers: whole-file reads, atomic writes, and the folders the program
// uses (documents, executable).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rt {

std::optional<std::string> ReadFile(const std::string& path);
// Writes to a temporary name beside `path`, then renames it over `path`.
bool WriteFileAtomic(const std::string& path, std::string_view data);
bool MakeDirectories(const std::string& path);
bool FileExists(const std::string& path);
// $XDG_DOCUMENTS_DIR, else ~/Documents.
std::string DocumentsFolder();
// Folder of the running executable.
std::string ExecutableFolder();
std::string JoinPath(const std::string& folder, const std::string& name);

} // namespace rt
