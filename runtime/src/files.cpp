/*
 * File helpers over POSIX calls: reading a regular file with a size cap, and replacing a file
 * whole by writing a temporary beside it and renaming it over the target. OpenTempBeside creates
 * the temporary under a random suffix. WriteFileAtomic does the whole replace; a caller can
 * instead use CreateTempBeside, write by name, then CommitTemp or DiscardTemp. The remaining
 * functions resolve folders and join paths.
 */
#include "runtime/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace rt {
namespace {

// Only a name clash (EEXIST) is retried; any other open error is returned at once.
constexpr int kTempNameTries = 100;
constexpr int kTempSuffixChars = 6;

// Opens a new file under a fresh name beside `path`. The name is made here
// rather than by mkstemp, which forces 0600: the kernel applies the umask to
// `mode` as for any file the user creates.
int OpenTempBeside(const std::string& path, unsigned mode, std::string& temp) {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 rng(std::random_device{}() ^ uint64_t(::getpid()));
  // sizeof counts the terminating NUL, so the bound 61 covers exactly the 62 characters.
  std::uniform_int_distribution<size_t> pick(0, sizeof kChars - 2);
  for (int i = 0; i < kTempNameTries; ++i) {
    // For example "conf.xml.aB3x9Q": the temporary sits in the target's own directory, so the
    // later rename stays within that directory.
    temp = path + ".";
    for (int c = 0; c < kTempSuffixChars; ++c)
      temp += kChars[pick(rng)];
    // O_EXCL makes the open fail rather than reuse an existing file.
    const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode_t(mode));
    if (fd >= 0 || errno != EEXIST)
      return fd;
  }
  return -1;
}

} // namespace

// kMissing only for ENOENT. `text` is empty for every status but kRead.
ReadStatus ReadRegularFile(const std::string& path, size_t maxBytes, std::string& text) {
  text.clear();
  // Looked at before it is opened: opening a FIFO waits for a writer, and
  // opening a device may do anything.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return errno == ENOENT ? ReadStatus::kMissing : ReadStatus::kFailed;
  if (!S_ISREG(st.st_mode))
    return ReadStatus::kNotRegular;
  if (uint64_t(st.st_size) > maxBytes)
    return ReadStatus::kTooLarge;
  // Non-blocking and checked again: the name may be something else by now.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0)
    return errno == ENOENT ? ReadStatus::kMissing : ReadStatus::kFailed;
  ReadStatus status = ReadStatus::kRead;
  if (::fstat(fd, &st) != 0) {
    status = ReadStatus::kFailed;
  } else if (!S_ISREG(st.st_mode)) {
    status = ReadStatus::kNotRegular;
  } else if (uint64_t(st.st_size) > maxBytes) {
    status = ReadStatus::kTooLarge;
  } else {
    // One byte past the cap tells a file that grew since from one that fits.
    text.resize(std::min(size_t(st.st_size), maxBytes) + 1);
    size_t got = 0;
    for (;;) {
      if (got == text.size()) {
        if (got > maxBytes)
          break;
        text.resize(std::min(text.size() * 2, maxBytes + 1));
      }
      const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0) {
        status = ReadStatus::kFailed;
        break;
      }
      if (n == 0)
        break;
      got += size_t(n);
    }
    if (status == ReadStatus::kRead && got > maxBytes)
      status = ReadStatus::kTooLarge;
    // A partial read is never handed back.
    text.resize(status == ReadStatus::kRead ? got : 0);
  }
  // Kept so the caller sees the errno of the failing step, not one from close.
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return status;
}

std::optional<std::string> ReadFile(const std::string& path, size_t maxBytes) {
  std::string text;
  if (ReadRegularFile(path, maxBytes, text) != ReadStatus::kRead)
    return std::nullopt;
  return text;
}

// Empty when no name could be made. The file is left empty and closed.
std::string CreateTempBeside(const std::string& path, unsigned mode) {
  std::string temp;
  const int fd = OpenTempBeside(path, mode, temp);
  if (fd < 0)
    return {};
  ::close(fd);
  return temp;
}

// On a failed rename the temporary is removed, and rename's errno is kept.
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

// Any failure removes the temporary and leaves `path` as it was.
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
  // fsync comes before the rename, so the new content is on disk before the name points to it.
  // close is checked because it can report a delayed write error.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    DiscardTemp(temp);
    return false;
  }
  return CommitTemp(temp, path);
}

// Also true when the directory already existed. A path naming a file gives false.
bool MakeDirectories(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return std::filesystem::is_directory(path, ec);
}

// True for any kind of entry, directories included. stat follows links, so a dangling link counts
// as absent.
bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The variable is used as given. Otherwise $HOME/Documents, or "/tmp/Documents" when HOME is unset
// or empty.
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

// JoinPath("a/", "b") and JoinPath("a", "b") both give "a/b"; JoinPath("", "b") gives "b".
std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty())
    return name;
  if (folder.back() == '/')
    return folder + name;
  return folder + "/" + name;
}

} // namespace rt
