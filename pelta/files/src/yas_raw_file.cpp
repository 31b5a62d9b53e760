// Container records over stdio: a big-endian header, then records of a 4-byte
// big-endian length and that many bytes. Lengths read from the file are
// checked against the caller's window and the file's size before use.
// A file is written under its own name and handed to the system a round of
// records at a time, so a writer that dies leaves what it wrote but for the
// last round; the reader ends such a file after its last whole record.
#include "yas_raw_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "file_error.h"
#include "trace_line.h"

namespace pelta::io {

IYASRawFile::~IYASRawFile() = default;

std::shared_ptr<IYASRawFile> IYASRawFile::New() { return std::make_shared<impl::YASRawFile>(); }

namespace impl {

namespace {
constexpr char kMagic[4] = {'Y', 'A', 'S', 'F'};
constexpr long kTypeOffset = 4;
constexpr long kInterleaveOffset = 8;
} // namespace

YASRawFile::~YASRawFile() { Close(); }

bool YASRawFile::Open(const std::string& path, bool write) {
  Close();
  // A file made here and left with half a header goes again; one that was
  // there (a name claimed for it) is its owner's to remove.
  struct stat before {};
  const bool made = write && ::stat(path.c_str(), &before) != 0;
  const bool ok = write ? OpenForWriting(path) : OpenForReading(path);
  if (!ok) {
    const bool created = made && m_file;
    Close();
    if (created)
      ::unlink(path.c_str());
  }
  return ok;
}

bool YASRawFile::OpenForReading(const std::string& path) {
  errno = 0;
  m_file = std::fopen(path.c_str(), "rb");
  if (!m_file) {
    PELTA_ERR("failed to open '" << path << "' err=" << FileErrorText());
    return false;
  }
  m_path = path;
  char magic[4];
  errno = 0;
  if (std::fread(magic, 1, 4, m_file) != 4) {
    PELTA_ERR("file operation err=" << FileErrorText());
    return false;
  }
  if (std::memcmp(magic, kMagic, 4) != 0) {
    PELTA_ERR("file header incorrect");
    return false;
  }
  uint32_t type = 0;
  uint32_t interleave = 0;
  if (!ReadBe32(type) || !ReadBe32(interleave)) {
    PELTA_ERR("file operation err=" << FileErrorText());
    return false;
  }
  m_type = codec::E_Type(type);
  m_interleave = interleave;
  return true;
}

bool YASRawFile::OpenForWriting(const std::string& path) {
  m_write = true;
  errno = 0;
  m_file = std::fopen(path.c_str(), "w+b");
  if (!m_file) {
    PELTA_ERR("failed to create '" << path << "' err=" << FileErrorText());
    return false;
  }
  m_path = path;
  errno = 0;
  if (std::fwrite(kMagic, 1, 4, m_file) != 4 || !WriteBe32(m_type) || !WriteBe32(m_interleave) ||
      std::fflush(m_file) != 0) {
    PELTA_ERR("file operation err=" << FileErrorText());
    return false;
  }
  return true;
}

void YASRawFile::Close() {
  if (m_file) {
    errno = 0;
    if (std::fclose(m_file) != 0 && m_write)
      PELTA_ERR("failed to write '" << m_path << "' err=" << FileErrorText());
    m_file = nullptr;
  }
  m_path.clear();
  m_write = false;
  m_unflushed = 0;
}

bool YASRawFile::ReadBe32(uint32_t& value) {
  uint8_t b[4];
  if (std::fread(b, 1, 4, m_file) != 4)
    return false;
  value = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
  return true;
}

bool YASRawFile::WriteBe32(uint32_t value) {
  const uint8_t b[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
  return std::fwrite(b, 1, 4, m_file) == 4;
}

bool YASRawFile::Write(Buffer& window) {
  if (!m_file)
    return false;
  errno = 0;
  if (!WriteBe32(window.len)) {
    PELTA_ERR("wrte file operation err=" << FileErrorText());
    return false;
  }
  if (window.len == 0)
    return true;
  size_t written = 0;
  if (window.data) {
    written = std::fwrite(window.data, 1, window.len, m_file);
  } else {
    const std::vector<uint8_t> zeros(window.len);
    written = std::fwrite(zeros.data(), 1, zeros.size(), m_file);
  }
  if (written != window.len) {
    PELTA_ERR("write file operation err=" << FileErrorText());
    return false;
  }
  window.Decrease(window.len);
  return FlushRound();
}

// A round (one record of each track) is a packet's time: the system has all
// but the last round should the writer die.
bool YASRawFile::FlushRound() {
  if (++m_unflushed < std::max<uint32_t>(m_interleave, 1))
    return true;
  m_unflushed = 0;
  errno = 0;
  if (std::fflush(m_file) != 0) {
    PELTA_ERR("write file operation err=" << FileErrorText());
    return false;
  }
  return true;
}

// A record cut short by the end of the file is what a writer that died
// mid-record leaves: the file ends after the record before it.
bool YASRawFile::TornEnd() {
  PELTA_WARN("'" << m_path << "' ends in a partial record");
  std::clearerr(m_file);
  std::fseek(m_file, 0, SEEK_END);
  return true;
}

bool YASRawFile::Read(Buffer& window) {
  if (!m_file)
    return false;
  const long start = std::ftell(m_file);
  uint8_t b[4];
  errno = 0;
  const size_t got = std::fread(b, 1, 4, m_file);
  if (got == 0 && std::feof(m_file)) {
    std::clearerr(m_file);
    return true; // the end of the file
  }
  if (got != 4) {
    if (std::feof(m_file))
      return TornEnd();
    PELTA_ERR("read file operation err=" << FileErrorText());
    return false;
  }
  const uint32_t n = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
  if (n > window.len) {
    PELTA_ERR("read buffer too small");
    // Back to the record's start, so the next read sees the same record.
    std::fseek(m_file, start, SEEK_SET);
    return false;
  }
  if (n == 0)
    return true;
  errno = 0;
  if (window.data) {
    if (std::fread(window.data, 1, n, m_file) != n) {
      if (std::feof(m_file))
        return TornEnd();
      PELTA_ERR("read file operation err=" << FileErrorText());
      return false;
    }
  } else if (long(std::ftell(m_file)) + long(n) > FileSize()) {
    return TornEnd();
  } else if (std::fseek(m_file, long(n), SEEK_CUR) != 0) {
    PELTA_ERR("read file operation err=" << FileErrorText());
    return false;
  }
  window.Decrease(n);
  return true;
}

void YASRawFile::PatchField(long offset, uint32_t value) {
  const long here = std::ftell(m_file);
  if (here < 0 || std::fseek(m_file, offset, SEEK_SET) != 0)
    return;
  WriteBe32(value);
  std::fseek(m_file, here, SEEK_SET);
}

void YASRawFile::SetType(codec::E_Type type) {
  if (!m_file || !m_write)
    return;
  PatchField(kTypeOffset, type);
  m_type = type;
}

void YASRawFile::SetInterleave(uint32_t tracks) {
  if (!m_file || !m_write)
    return;
  PatchField(kInterleaveOffset, tracks);
  m_interleave = tracks;
}

long YASRawFile::FileSize() const {
  if (!m_file)
    return 0;
  std::fflush(m_file);
  struct stat st {};
  if (::fstat(fileno(m_file), &st) != 0)
    return 0;
  return long(st.st_size);
}

uint32_t YASRawFile::GetPosition() const {
  if (!m_file)
    return 0;
  const long pos = std::ftell(m_file);
  return pos > long(kHeaderSize) ? uint32_t(pos - long(kHeaderSize)) : 0;
}

uint32_t YASRawFile::GetLength() const {
  const long size = FileSize();
  return size > long(kHeaderSize) ? uint32_t(size - long(kHeaderSize)) : 0;
}

bool YASRawFile::IsEof() const {
  if (!m_file)
    return true;
  return std::ftell(m_file) >= FileSize();
}

bool YASRawFile::SetPosition(uint32_t bytes) {
  if (!m_file || m_interleave == 0)
    return false;
  errno = 0;
  if (std::fseek(m_file, long(kHeaderSize), SEEK_SET) != 0) {
    PELTA_ERR("file operation err=" << FileErrorText());
    return false;
  }
  const long size = FileSize();
  uint64_t passed = 0;
  uint64_t records = 0;
  while (records % m_interleave != 0 || passed < bytes) {
    uint32_t n = 0;
    errno = 0;
    if (!ReadBe32(n)) {
      PELTA_ERR("file operation err=" << FileErrorText());
      return false;
    }
    const long next = std::ftell(m_file) + long(n);
    if (next > size || std::fseek(m_file, next, SEEK_SET) != 0) {
      PELTA_ERR("file operation err=" << FileErrorText());
      return false;
    }
    passed += 4 + uint64_t(n);
    ++records;
  }
  return true;
}

} // namespace impl
} // namespace pelta::io
