// Permission bits in tests: a umask set for one scope, and the bits a file
// carries.
#pragma once

#include <string>
#include <sys/stat.h>

namespace testsupport {

// Sets the process's umask until the scope ends. Tests that use it must not
// create files on other threads meanwhile.
class ScopedUmask {
public:
  explicit ScopedUmask(unsigned mask) : m_saved(::umask(mode_t(mask))) {}
  ~ScopedUmask() { ::umask(m_saved); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
  mode_t m_saved;
};

// The file's permission bits, or a value no file has when it is missing.
inline unsigned PermissionBits(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return ~0u;
  return unsigned(st.st_mode & 07777);
}

} // namespace testsupport
