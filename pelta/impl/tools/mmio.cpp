// RIFF chunk navigation over stdio. Chunk sizes read from a file are checked
// against the parent chunk and the file length before they are followed.
#include "tools/mmio.h"

#include <algorithm>
#include <cstring>

namespace pelta::tools {

namespace {
// RIFF and LIST are the only ids whose header also carries a form type.
constexpr uint32_t kRiff = FourCC('R', 'I', 'F', 'F');
constexpr uint32_t kList = FourCC('L', 'I', 'S', 'T');

// RIFF fields are little-endian; building them byte by byte works on any host and at any
// alignment.
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    p[i] = uint8_t(v >> (8 * i));
}
} // namespace

MMIO::~MMIO() { Close(); }

// Any open file is closed first. kCreate creates or truncates; otherwise the file must already
// exist, and kWrite or kReadWrite open it for update.
bool MMIO::Open(const std::string& path, unsigned flags) {
  Close();
  m_path = path;
  const char* mode = "rb";
  if (flags & kCreate)
    mode = (flags & kReadWrite) ? "w+b" : "wb";
  else if (flags & kReadWrite)
    mode = "r+b";
  else if (flags & kWrite)
    mode = "r+b"; // writing into an existing file without truncating it
  m_file = std::fopen(path.c_str(), mode);
  return m_file != nullptr;
}

void MMIO::Close() {
  if (m_file)
    std::fclose(m_file);
  m_file = nullptr;
  m_path.clear();
}

// A null window skips forward instead of reading, but never past the end of the file. A short read
// at end of file still succeeds, so callers check how much of the window remains.
bool MMIO::Read(Buffer& window) {
  if (!m_file)
    return false;
  if (!window.data) {
    const long here = Tell();
    std::fseek(m_file, 0, SEEK_END);
    const long end = Tell();
    const long skip = std::min<long>(long(window.len), end > here ? end - here : 0);
    if (here < 0 || std::fseek(m_file, here + skip, SEEK_SET) != 0)
      return false;
    window.Decrease(uint32_t(skip));
    return true;
  }
  const size_t got = std::fread(window.data, 1, window.len, m_file);
  if (got < window.len && std::ferror(m_file)) {
    std::clearerr(m_file);
    return false;
  }
  window.Decrease(uint32_t(got));
  return true;
}

// A null window writes zeros in pieces of at most 512 bytes.
bool MMIO::Write(Buffer& window) {
  if (!m_file)
    return false;
  if (!window.data) {
    static const uint8_t zeros[512] = {};
    while (window.len > 0) {
      const uint32_t n = std::min<uint32_t>(window.len, sizeof zeros);
      if (std::fwrite(zeros, 1, n, m_file) != n)
        return false;
      window.Decrease(n);
    }
    return true;
  }
  const size_t put = std::fwrite(window.data, 1, window.len, m_file);
  window.Decrease(uint32_t(put));
  // A failed flush of earlier bytes (a full disk, a file-size limit) shows
  // only in the stream's error flag; later writes would be lost silently.
  if (std::ferror(m_file))
    return false;
  return put > 0 || window.len == 0;
}

long MMIO::Seek(long offset, int origin) {
  if (!m_file || std::fseek(m_file, offset, origin) != 0)
    return -1;
  return Tell();
}

long MMIO::Tell() const { return m_file ? std::ftell(m_file) : -1; }

// chunk.dataOffset is set to the byte after the size field. For RIFF and LIST the form type is
// read too, leaving the stream 4 bytes into the data, which is why such a chunk must declare at
// least 4 bytes.
bool MMIO::ReadHeader(ChunkInfo& chunk) {
  uint8_t h[8];
  if (std::fread(h, 1, 8, m_file) != 8)
    return false;
  chunk.ckid = Le32(h);
  chunk.cksize = Le32(h + 4);
  chunk.fccType = 0;
  chunk.flags = 0;
  const long pos = Tell();
  if (pos < 0)
    return false;
  chunk.dataOffset = uint32_t(pos);
  if (chunk.ckid == kRiff || chunk.ckid == kList) {
    uint8_t t[4];
    if (chunk.cksize < 4 || std::fread(t, 1, 4, m_file) != 4)
      return false;
    chunk.fccType = Le32(t);
  }
  return true;
}

// Scans forward from the current position for the chunk named by chunk.ckid or chunk.fccType,
// bounded by the parent's data end and by the file end. With no find flag set, the first header
// read matches.
int MMIO::Descend(ChunkInfo& chunk, const ChunkInfo* parent, unsigned flags) {
  if (!m_file)
    return kChunkNotFound;
  const long here = Tell();
  if (std::fseek(m_file, 0, SEEK_END) != 0)
    return kCannotSeek;
  const uint64_t fileEnd = uint64_t(Tell());
  std::fseek(m_file, here, SEEK_SET);
  const uint64_t limit =
      parent ? std::min<uint64_t>(fileEnd, uint64_t(parent->dataOffset) + parent->cksize) : fileEnd;
  // These are taken before the loop because a match overwrites chunk.
  const uint32_t wantId = chunk.ckid;
  const uint32_t wantType = chunk.fccType;
  for (;;) {
    const long start = Tell();
    if (start < 0 || uint64_t(start) + 8 > limit)
      return kChunkNotFound;
    ChunkInfo found;
    if (!ReadHeader(found))
      return kChunkNotFound;
    const uint64_t end = uint64_t(found.dataOffset) + found.cksize;
    bool match = true;
    if (flags & kFindRiff)
      match = found.ckid == kRiff && found.fccType == wantType;
    else if (flags & kFindList)
      match = found.ckid == kList && found.fccType == wantType;
    else if (flags & kFindChunk)
      match = found.ckid == wantId;
    if (match) {
      // Recorders that never finished a file leave sizes that claim more than
      // it holds: the chunk is what the file has, never more.
      if (end > limit)
        found.cksize = uint32_t(limit - found.dataOffset);
      chunk = found;
      return kOk;
    }
    if (end > limit) // cannot step over a chunk that runs past the end
      return kChunkNotFound;
    // For example, data at offset 12 with size 5 ends at 17, so the next header starts at 18.
    const uint64_t next = end + (found.cksize & 1); // chunks are word-aligned
    if (next > limit || std::fseek(m_file, long(next), SEEK_SET) != 0)
      return kChunkNotFound;
  }
}

// For a dirty chunk the size is the distance from dataOffset to the current position, an odd size
// gets a pad byte, and the field 4 bytes before dataOffset is patched. For example, dataOffset 20
// at position 27 gives size 7, a pad at 27, and the stream left at 28. Every chunk ends with the
// stream just past its data and pad.
int MMIO::Ascend(ChunkInfo& chunk) {
  if (!m_file)
    return kCannotSeek;
  if (chunk.flags & ChunkInfo::kDirty) {
    const long end = Tell();
    if (end < 0 || uint64_t(end) < chunk.dataOffset)
      return kCannotSeek;
    chunk.cksize = uint32_t(end - long(chunk.dataOffset));
    if (chunk.cksize & 1) {
      const uint8_t pad = 0;
      if (std::fwrite(&pad, 1, 1, m_file) != 1)
        return kCannotWrite;
    }
    uint8_t size[4];
    PutLe32(size, chunk.cksize);
    if (std::fseek(m_file, long(chunk.dataOffset) - 4, SEEK_SET) != 0)
      return kCannotSeek;
    if (std::fwrite(size, 1, 4, m_file) != 4)
      return kCannotWrite;
    chunk.flags &= ~ChunkInfo::kDirty;
  }
  const long next = long(chunk.dataOffset) + long(chunk.cksize) + long(chunk.cksize & 1);
  return std::fseek(m_file, next, SEEK_SET) == 0 ? kOk : kCannotSeek;
}

// Writes a header with a provisional size and marks the chunk dirty; the caller then writes the
// data and calls Ascend to record the real size. kCreateRiff and kCreateList replace ckid, and
// their fccType counts toward the size because dataOffset lies before it.
int MMIO::CreateChunk(ChunkInfo& chunk, unsigned flags) {
  if (!m_file)
    return kCannotWrite;
  uint8_t h[12];
  const bool form = flags & (kCreateRiff | kCreateList);
  if (flags & kCreateRiff)
    chunk.ckid = kRiff;
  else if (flags & kCreateList)
    chunk.ckid = kList;
  PutLe32(h, chunk.ckid);
  PutLe32(h + 4, form ? 4 : 0);
  PutLe32(h + 8, chunk.fccType);
  const long start = Tell();
  if (start < 0)
    return kCannotSeek;
  const size_t n = form ? 12 : 8;
  if (std::fwrite(h, 1, n, m_file) != n)
    return kCannotWrite;
  chunk.dataOffset = uint32_t(start + 8);
  chunk.cksize = form ? 4 : 0;
  chunk.flags = ChunkInfo::kDirty;
  return kOk;
}

} // namespace pelta::tools
