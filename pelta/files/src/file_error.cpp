// The error text of the last failed file call, from errno.
#include "file_error.h"

#include <cerrno>
#include <cstring>

namespace pelta::io::impl {

std::string FileErrorText() {
  if (errno == 0)
    return "unexpected end of file";
  return std::strerror(errno);
}

} // namespace pelta::io::impl
