// Files the library writes are built under a temporary name beside their
// final path and renamed into place when complete, so a failure never leaves
// half a file under the real name. Any thread.
#pragma once

#include <string>

namespace pelta::io::impl {

// Creates an empty file with a fresh name beside `path`; "" on failure.
std::string CreateTempBeside(const std::string& path);
// Moves the finished temporary file over `path`; removes it on failure.
bool CommitTemp(const std::string& temp, const std::string& path);
void DiscardTemp(const std::string& temp);
// The error text of the last failed file call.
std::string FileErrorText();

} // namespace pelta::io::impl
