// A RIFF file reader and writer in place of the multimedia file functions:
// open, read, write, seek, and descend into, ascend out of and create chunks.
// One thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "pelta/buffer.h"

namespace pelta::tools {

constexpr uint32_t FourCC(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
         uint32_t(uint8_t(d)) << 24;
}

// One chunk: its id, data size, form type (RIFF and LIST chunks) and where its
// data starts in the file (after the form type's place for RIFF and LIST).
struct ChunkInfo {
  uint32_t ckid = 0;
  uint32_t cksize = 0;
  uint32_t fccType = 0;
  uint32_t dataOffset = 0;
  uint32_t flags = 0; // kDirty: created here, size written on Ascend
  static constexpr uint32_t kDirty = 0x10000000;
};

class MMIO {
public:
  // Open flags.
  static constexpr unsigned kRead = 0x0;
  static constexpr unsigned kWrite = 0x1;
  static constexpr unsigned kReadWrite = 0x2;
  static constexpr unsigned kCreate = 0x1000; // create or truncate
  // Descend and CreateChunk flags.
  static constexpr unsigned kFindChunk = 0x10;
  static constexpr unsigned kFindRiff = 0x20;
  static constexpr unsigned kFindList = 0x40;
  static constexpr unsigned kCreateRiff = 0x20;
  static constexpr unsigned kCreateList = 0x40;
  // Result codes, numbered as the multimedia file errors.
  static constexpr int kOk = 0;
  static constexpr int kCannotRead = 259;
  static constexpr int kCannotWrite = 260;
  static constexpr int kCannotSeek = 261;
  static constexpr int kChunkNotFound = 265;

  MMIO() = default;
  ~MMIO();
  MMIO(const MMIO&) = delete;
  MMIO& operator=(const MMIO&) = delete;

  // Closes any open file first; true when the file opened.
  bool Open(const std::string& path, unsigned flags);
  void Close();
  bool IsOpen() const { return m_file != nullptr; }
  const std::string& GetPath() const { return m_path; }

  // One read of up to `len` bytes into the window (skipped over for a null
  // window); the window is decreased by what was read. false on an error.
  bool Read(Buffer& window);
  // One write of the window (zeros for a null window), decreased by what was
  // written. false on an error.
  bool Write(Buffer& window);
  // SEEK_SET, SEEK_CUR or SEEK_END; the new position, or -1.
  long Seek(long offset, int origin);
  long Tell() const;

  // Finds a chunk from the current position, within `parent` when given:
  // without flags the next chunk; kFindChunk by `chunk.ckid`; kFindRiff or
  // kFindList a RIFF or LIST chunk of form `chunk.fccType`. Leaves the file at
  // the chunk's data (after its form type). kChunkNotFound when absent or when
  // a chunk claims more bytes than its parent or the file holds.
  int Descend(ChunkInfo& chunk, const ChunkInfo* parent, unsigned flags);
  // Leaves a chunk: a chunk made by CreateChunk gets its size (and a pad byte
  // when odd) written; the file is left after the chunk.
  int Ascend(ChunkInfo& chunk);
  // Writes a chunk header at the current position (RIFF or LIST with their
  // form type by flag) and leaves the file at its data.
  int CreateChunk(ChunkInfo& chunk, unsigned flags);

private:
  bool ReadHeader(ChunkInfo& chunk);
  std::FILE* m_file = nullptr;
  std::string m_path;
};

} // namespace pelta::tools
