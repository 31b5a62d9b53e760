// IYASRawFile: the records of the library's container file ("YASF", codec,
// track count, then length-prefixed coded packets). A file written here has
// its own name from Open on and goes to the system a round of records (one
// per track) at a time, so a writer that dies leaves all but its last round.
// One thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pelta/base.h"
#include "pelta/buffer.h"
#include "pelta/codec/speech_info.h"

namespace pelta::io {

class PELTA_API IYASRawFile : public IBase {
public:
  static std::shared_ptr<IYASRawFile> New();

  ~IYASRawFile() override;
  virtual bool Open(const std::string& path, bool write) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // Appends the window as one record and advances it.
  virtual bool Write(Buffer& window) = 0;
  // Reads one record into the window and advances it; at the end of the
  // file true with the window untouched. A record longer than the window is
  // refused and left unread.
  virtual bool Read(Buffer& window) = 0;
  virtual codec::E_Type GetType() const = 0;
  virtual void SetType(codec::E_Type type) = 0;
  virtual uint32_t GetInterleave() const = 0;
  virtual void SetInterleave(uint32_t tracks) = 0;
  // Bytes after the header.
  virtual uint32_t GetPosition() const = 0;
  // Moves to the first whole round of records at or after `bytes`.
  virtual bool SetPosition(uint32_t bytes) = 0;
  virtual uint32_t GetLength() const = 0;
  virtual bool IsEof() const = 0;
};

} // namespace pelta::io
