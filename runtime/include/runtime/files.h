// File helpers: whole-file reads, files built under a temporary name and
// renamed into place (so a failure never leaves half a file), and the
// folders the program uses (documents, executable).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace rt {

// Permission bits of new files, before the umask. What the user makes
// (recordings, audio files) is theirs to share like any file they create;
// configuration and settings may hold account data and stay the owner's.
inline constexpr unsigned kUserFileMode = 0666;
inline constexpr unsigned kPrivateFileMode = 0600;

// A settings or configuration file holds a few hundred bytes; anything this
// large is not one.
inline constexpr size_t kSettingsFileMaxBytes = 1 << 20;
inline constexpr size_t kReadFileMaxBytes = 64 << 20;

enum class ReadStatus { kRead, kMissing, kNotRegular, kTooLarge, kFailed };

// Reads `path` whole into `text` when it is a regular file (links followed)
// of at most `maxBytes`. A folder, a FIFO, a device or a larger file is
// refused without being read, so no path can hang the caller or fill its
// memory. Never throws. `text` is empty unless kRead; after kMissing and
// kFailed errno says why.
ReadStatus ReadRegularFile(const std::string& path, size_t maxBytes, std::string& text);
// The text of a file ReadRegularFile reads; nullopt for anything else.
std::optional<std::string> ReadFile(const std::string& path, size_t maxBytes = kReadFileMaxBytes);
// Creates an empty file under a fresh name beside `path` with the bits
// `mode` less the umask; "" on failure (errno says why).
std::string CreateTempBeside(const std::string& path, unsigned mode);
// Moves a finished temporary file over `path`; removes it on failure,
// keeping errno.
bool CommitTemp(const std::string& temp, const std::string& path);
// Removes a temporary file that will not be finished; "" does nothing.
void DiscardTemp(const std::string& temp);
// Writes `data` whole under a temporary name beside `path`, then renames it
// over `path`.
bool WriteFileAtomic(const std::string& path, std::string_view data, unsigned mode = kPrivateFileMode);
bool MakeDirectories(const std::string& path);
bool FileExists(const std::string& path);
// $XDG_DOCUMENTS_DIR, else ~/Documents.
std::string DocumentsFolder();
// Folder of the running executable.
std::string ExecutableFolder();
std::string JoinPath(const std::string& folder, const std::string& name);

} // namespace rt
