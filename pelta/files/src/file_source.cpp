// Opens a file as whichever of the three kinds accepts it, trying first the
// kind its extension names, and forwards the source calls to that kind.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "file_kinds.h"
#include "pelta/io/source.h"
#include "trace_line.h"

namespace pelta::io {

IFileSource::~IFileSource() = default;

namespace impl {

namespace {

using Maker = std::shared_ptr<IFileSource> (*)();

// Compares case-insensitively, so "Song.MP3" matches ".mp3"; a path shorter than the suffix never
// matches.
bool EndsWithNoCase(const std::string& path, const char* suffix) {
  const std::string s(suffix);
  if (path.size() < s.size())
    return false;
  return std::equal(s.begin(), s.end(), path.end() - long(s.size()),
                    [](char a, char b) { return std::tolower((unsigned char)a) == std::tolower((unsigned char)b); });
}

} // namespace

class FileSource final : public IFileSource, public ISource {
public:
  ~FileSource() override { Close(); }

  bool Open(const std::string& path, const Format& wanted) override {
    Close();
    struct stat st {};
    // Checks only that the path exists; the contents decide the kind.
    if (::stat(path.c_str(), &st) != 0) {
      PELTA_ERR("file '" << path << "' not exists");
      return false;
    }
    // Other names try YAS, wave, MP3 in turn, while a .mp3 or .wav name puts its own kind first.
    // The first kind whose Open succeeds is kept.
    Maker order[3] = {NewYASFileSource, NewWaveFileSource, NewMP3FileSource};
    if (EndsWithNoCase(path, ".mp3")) {
      order[0] = NewMP3FileSource, order[1] = NewWaveFileSource, order[2] = NewYASFileSource;
    } else if (EndsWithNoCase(path, ".wav")) {
      order[0] = NewWaveFileSource, order[1] = NewYASFileSource, order[2] = NewMP3FileSource;
    }
    for (Maker make : order) {
      auto inner = make();
      if (inner->Open(path, wanted)) {
        m_inner = std::move(inner);
        // Every kind derives from both IFileSource and ISource, so the cast reaches the ISource
        // side of the same object for reads and positions.
        m_source = dynamic_cast<ISource*>(m_inner.get());
        m_format = m_source->GetFormat();
        return true;
      }
    }
    return false;
  }

  void Close() override {
    m_inner.reset();
    m_source = nullptr;
    m_format = Format::afnull;
  }

  // The source calls below check IsOpen first, so a closed source gives false or 0 without
  // touching m_source.
  bool IsOpen() const override { return m_inner && m_inner->IsOpen(); }
  bool MuteTrack(uint32_t track, bool mute) override { return IsOpen() && m_inner->MuteTrack(track, mute); }

  const Format GetFormat() const override { return m_format; }
  bool Read(Buffer& window) override { return IsOpen() && m_source->Read(window); }
  uint32_t GetPosition() const override { return IsOpen() ? m_source->GetPosition() : 0; }
  bool SetPosition(uint32_t bytes) override { return IsOpen() && m_source->SetPosition(bytes); }
  uint32_t GetLength() const override { return IsOpen() ? m_source->GetLength() : 0; }

private:
  std::shared_ptr<IFileSource> m_inner;
  ISource* m_source = nullptr;
  Format m_format;
};

} // namespace impl

std::shared_ptr<IFileSource> IFileSource::New() { return std::make_shared<impl::FileSource>(); }

} // namespace pelta::io
