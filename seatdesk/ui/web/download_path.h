// Where a page's download is saved: the user's download folder, under the
// base name the server suggested, never over a file that is already there.
#pragma once

#include <string>

namespace download {

// $XDG_DOWNLOAD_DIR, else ~/Downloads.
std::string Folder();
// The last path component of a suggested name, control characters replaced;
// "download" when nothing usable is left ("", ".", "..").
std::string BaseName(const std::string& suggested);
// folder/name, else folder/"stem (n).ext" for the first n with no such file;
// "" when none of the first kMaxTries is free.
std::string FreePath(const std::string& folder, const std::string& name);
inline constexpr int kMaxTries = 1000;

} // namespace download
