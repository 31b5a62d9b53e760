// The recording writers of the media queue.
#include "recordable.h"

#include "pelta/format.h"
#include "pelta/io/render.h"
#include "pelta/io/wave_file_render.h"
#include "pelta/io/yas_raw_file.h"

namespace pelta::vxml::impl {

namespace {
constexpr uint32_t kPcmBits = 16;
constexpr uint32_t kPcmChannels = 1;
} // namespace

Recordable::~Recordable() = default;

RecordableYASFile::~RecordableYASFile() = default;

bool RecordableYASFile::Open(const std::string& path, codec::E_Type codec) {
  auto file = io::IYASRawFile::New();
  if (!file->Open(path, true))
    return false;
  // Interleave 1 and the session codec are what PlayableYASFile requires before it plays a file
  // back as stored.
  file->SetInterleave(1);
  file->SetType(codec);
  m_file = std::move(file);
  // The path is set only after a successful open, so a failed recordable reports an empty path to
  // MediaQueue::SetRecordable.
  m_path = path;
  return true;
}

// Without a successful Open the pointer is null and every write fails.
bool RecordableYASFile::Write(Buffer& buffer) { return m_file && m_file->Write(buffer); }

RecordablePCMFile::~RecordablePCMFile() = default;

bool RecordablePCMFile::Open(const std::string& path, unsigned sampleRate) {
  auto file = io::IWaveFileRender::New();
  if (!file->Open(path, Format(sampleRate, kPcmBits, kPcmChannels)))
    return false;
  // The same object serves as the render that takes the writes; if it does not provide that
  // interface, Open fails and the path stays empty.
  m_render = std::dynamic_pointer_cast<io::IRender>(file);
  if (!m_render)
    return false;
  m_file = std::move(file);
  m_path = path;
  return true;
}

// False until Open has succeeded.
bool RecordablePCMFile::Write(Buffer& buffer) { return m_render && m_render->Write(buffer); }

} // namespace pelta::vxml::impl
