// The container file's record reader and writer. One thread at a time.
#pragma once

#include <cstdio>
#include <string>

#include "pelta/io/yas_raw_file.h"

namespace pelta::io::impl {

class YASRawFile final : public IYASRawFile {
public:
  // Twelve bytes: the four-byte magic, then the type and the interleave as big-endian 32-bit words
  // at offsets 4 and 8. GetPosition and GetLength count only the bytes after this header.
  static constexpr uint32_t kHeaderSize = 12;

  ~YASRawFile() override;
  bool Open(const std::string& path, bool write) override;
  void Close() override;
  bool IsOpen() const override { return m_file != nullptr; }
  bool Write(Buffer& window) override;
  bool Read(Buffer& window) override;
  codec::E_Type GetType() const override { return m_type; }
  void SetType(codec::E_Type type) override;
  uint32_t GetInterleave() const override { return m_interleave; }
  void SetInterleave(uint32_t tracks) override;
  uint32_t GetPosition() const override;
  bool SetPosition(uint32_t bytes) override;
  uint32_t GetLength() const override;
  bool IsEof() const override;

private:
  bool OpenForReading(const std::string& path);
  bool OpenForWriting(const std::string& path);
  bool ReadBe32(uint32_t& value);
  bool WriteBe32(uint32_t value);
  void PatchField(long offset, uint32_t value);
  bool FlushRound();
  bool TornEnd();
  long FileSize() const;

  std::FILE* m_file = nullptr;
  std::string m_path;
  codec::E_Type m_type = codec::E_Type(0);
  // Records per round. FlushRound flushes after every max(interleave, 1) writes. SetPosition
  // refuses to seek while this is 0, and it stops only where the record count is a multiple of it.
  uint32_t m_interleave = 0;
  // Set only by OpenForWriting. SetType and SetInterleave patch the header only while it is true,
  // and Close reports a failed fclose only then.
  bool m_write = false;
  uint32_t m_unflushed = 0; // records written since the last flush
};

} // namespace pelta::io::impl
