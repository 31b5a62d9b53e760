#include "runtime/files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace rt {
namespace {

constexpr int kTempNameTries = 100;
constexpr int kTempSuffixChars = 6;

// Opens a new file under a fresh name beside `path`. The name is made here
// rather than by mkstemp, which forces 0600: the kernel applies the umask to
// `mode` as for any file the user creates.
int OpenTempBeside(const std::string& path, unsigned mode, std::string& temp) {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 rng(std::random_device{}() ^ uint64_t(::getpid()));
  std::uniform_int_distribution<size_t> pick(0, sizeof kChars - 2);
  for (int i = 0; i < kTempNameTries; ++i) {
    temp = path + ".";
    for (int c = 0; c < kTempSuffixChars; ++c)
      temp += kChars[pick(rng)];
    const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode_t(mode));
    if (fd >= 0 || errno != EEXIST)
      return fd;
  }
  return -1;
}

} // namespace

std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string CreateTempBeside(const std::string& path, unsigned mode) {
  std::string temp;
  const int fd = OpenTempBeside(path, mode, temp);
  if (fd < 0)
    return {};
  ::close(fd);
  return temp;
}

bool CommitTemp(const std::string& temp, const std::string& path) {
  if (::rename(temp.c_str(), path.c_str()) == 0)
    return true;
  const int saved = errno;
  ::unlink(temp.c_str());
  errno = saved;
  return false;
}

void DiscardTemp(const std::string& temp) {
  if (!temp.empty())
    ::unlink(temp.c_str());
}

bool WriteFileAtomic(const std::string& path, std::string_view data, unsigned mode) {
  std::string temp;
  const int fd = OpenTempBeside(path, mode, temp);
  if (fd < 0)
    return false;
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      ::close(fd);
      DiscardTemp(temp);
      return false;
    }
    done += size_t(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    DiscardTemp(temp);
    return false;
  }
  return CommitTemp(temp, path);
}

bool MakeDirectories(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return std::filesystem::is_directory(path, ec);
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::string DocumentsFolder() {
  if (const char* d = std::getenv("XDG_DOCUMENTS_DIR"); d && *d)
    return d;
  const char* home = std::getenv("HOME");
  return JoinPath(home && *home ? home : "/tmp", "Documents");
}

std::string ExecutableFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec)
    return ".";
  return exe.parent_path().string();
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty())
    return name;
  if (folder.back() == '/')
    return folder + name;
  return folder + "/" + name;
}

} // namespace rt
