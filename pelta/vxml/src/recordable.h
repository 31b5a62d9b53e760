// Where the dialogue's recording goes: a container file of the session codec
// or a WAVE file at the session rate. The file takes its name when the
// recordable is released. Used on the thread that drives the interpreter.
#pragma once

#include <memory>
#include <string>

#include "pelta/buffer.h"
#include "pelta/codec/speech_info.h"

namespace pelta::io {
class IYASRawFile;
class IWaveFileRender;
class IRender;
} // namespace pelta::io

namespace pelta::vxml::impl {

class Recordable {
public:
  virtual ~Recordable();
  // Takes the buffer's bytes; false when not open or the write failed.
  virtual bool Write(Buffer& buffer) = 0;
  const std::string& GetPath() const { return m_path; }

protected:
  std::string m_path;
};

class RecordableYASFile : public Recordable {
public:
  ~RecordableYASFile() override;
  bool Open(const std::string& path, codec::E_Type codec);
  bool Write(Buffer& buffer) override;

private:
  std::shared_ptr<io::IYASRawFile> m_file;
};

class RecordablePCMFile : public Recordable {
public:
  ~RecordablePCMFile() override;
  bool Open(const std::string& path, unsigned sampleRate);
  bool Write(Buffer& buffer) override;

private:
  std::shared_ptr<io::IWaveFileRender> m_file;
  std::shared_ptr<io::IRender> m_render;
};

} // namespace pelta::vxml::impl
