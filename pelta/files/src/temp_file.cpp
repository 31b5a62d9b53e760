// Temporary names beside the final path (mkstemp), renamed into place.
#include "temp_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace pelta::io::impl {

std::string CreateTempBeside(const std::string& path) {
  std::string name = path + ".XXXXXX";
  // mkstemp rewrites the six X's in place, so the name goes into a writable, null-terminated
  // buffer.
  std::vector<char> buf(name.begin(), name.end());
  buf.push_back('\0');
  const int fd = ::mkstemp(buf.data());
  if (fd < 0)
    return {};
  ::close(fd);
  return std::string(buf.data());
}

bool CommitTemp(const std::string& temp, const std::string& path) {
  if (std::rename(temp.c_str(), path.c_str()) == 0)
    return true;
  // errno is kept across the removal so that FileErrorText reports why the rename failed, not the
  // cleanup.
  const int saved = errno;
  std::remove(temp.c_str());
  errno = saved;
  return false;
}

void DiscardTemp(const std::string& temp) {
  if (!temp.empty())
    std::remove(temp.c_str());
}

std::string FileErrorText() {
  // A failed call that set no errno is taken as a short read.
  if (errno == 0)
    return "unexpected end of file";
  return std::strerror(errno);
}

} // namespace pelta::io::impl
