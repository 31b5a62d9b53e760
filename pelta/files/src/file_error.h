// The error text that follows "err=" in the files' trace lines. Any thread.
#pragma once

#include <string>

namespace pelta::io::impl {

// The error text of the last failed file call.
std::string FileErrorText();

} // namespace pelta::io::impl
