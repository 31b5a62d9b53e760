// Writes PCM into a RIFF WAVE file, converted to the file's wave format when
// that differs. The file has its name from the start and its chunk sizes are
// brought up to date after every second of audio, so a recording whose
// writer dies is a WAVE file of all but its last second even to readers
// that trust the sizes.
#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "pelta/codec/acm.h"
#include "pelta/io/render.h"
#include "pelta/io/wave_file_render.h"
#include "file_error.h"
#include "tools/mmio.h"
#include "trace_line.h"

namespace pelta::io {

IWaveFileRender::~IWaveFileRender() = default;

namespace impl {

namespace {

using tools::ChunkInfo;
using tools::FourCC;
using tools::MMIO;

constexpr uint32_t kScratch = 1024;

void PutLe16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
void PutLe32(std::vector<uint8_t>& v, uint32_t x) {
  PutLe16(v, uint16_t(x));
  PutLe16(v, uint16_t(x >> 16));
}

bool SameHeader(const WaveFormatEx& a, const WaveFormatEx& b) {
  return a.formatTag == b.formatTag && a.channels == b.channels && a.samplesPerSec == b.samplesPerSec &&
         a.avgBytesPerSec == b.avgBytesPerSec && a.blockAlign == b.blockAlign &&
         a.bitsPerSample == b.bitsPerSample && a.cbSize == b.cbSize;
}

} // namespace

class WaveFileRender final : public IWaveFileRender, public IRender {
public:
  ~WaveFileRender() override { Close(); }

  bool Open(const std::string& path, const Format& pcm) override {
    return Open(path, codec::WaveFormat::FromPcm(pcm), pcm);
  }

  bool Open(const std::string& path, const codec::WaveFormat& fileFormat, const Format& input) override {
    Close();
    // A file made here and left with half a header goes again; one that was
    // there (a name claimed for it) is its owner's to remove.
    struct stat before {};
    const bool made = ::stat(path.c_str(), &before) != 0;
    if (!OpenInner(path, fileFormat, input)) {
      if (m_file.IsOpen()) {
        m_file.Close();
        if (made)
          ::unlink(path.c_str());
      }
      m_path.clear();
      m_converter.reset();
      return false;
    }
    m_input = input;
    return true;
  }

  void Close() override {
    if (m_file.IsOpen()) {
      const bool sized = m_file.Ascend(m_data) == MMIO::kOk && m_file.Ascend(m_riff) == MMIO::kOk;
      m_file.Close();
      // What was written stays: its sizes are those of the last second.
      if (!sized)
        PELTA_ERR("failed to write '" << m_path << "' err=" << FileErrorText());
    }
    m_path.clear();
    m_converter.reset();
    m_input = Format::afnull;
  }

  bool IsOpen() const override { return m_file.IsOpen(); }

  const Format GetFormat() const override { return m_input; }

  bool Write(Buffer& window) override {
    if (!IsOpen())
      return false;
    if (!m_converter) {
      while (window.len > 0) {
        const uint32_t before = window.len;
        if (!m_file.Write(window) || window.len == before)
          return false;
        m_unsized += before - window.len;
      }
      return SizeEverySecond();
    }
    if (!m_converter->Write(window))
      return false;
    while (true) {
      Buffer out(m_scratch.data(), kScratch);
      if (!m_converter->Read(out))
        return false;
      const uint32_t n = kScratch - out.len;
      if (n == 0)
        return SizeEverySecond();
      Buffer chunk(m_scratch.data(), n);
      if (!m_file.Write(chunk) || chunk.len != 0)
        return false;
      m_unsized += n;
    }
  }

  uint32_t GetPosition() const override {
    const long pos = m_file.Tell();
    return pos > long(m_data.dataOffset) ? uint32_t(pos - long(m_data.dataOffset)) : 0;
  }

private:
  bool OpenInner(const std::string& path, const codec::WaveFormat& fileFormat, const Format& input) {
    const codec::WaveFormat inputPcm = codec::WaveFormat::FromPcm(input);
    if (!SameHeader(inputPcm, fileFormat)) {
      m_converter = codec::IACM::New();
      if (!m_converter->Open(inputPcm, fileFormat))
        return false;
    }
    if (!m_file.Open(path, MMIO::kCreate | MMIO::kReadWrite))
      return false;
    m_path = path;
    m_second = fileFormat.avgBytesPerSec;
    m_riff = ChunkInfo();
    m_riff.fccType = FourCC('W', 'A', 'V', 'E');
    if (m_file.CreateChunk(m_riff, MMIO::kCreateRiff) != MMIO::kOk)
      return false;
    ChunkInfo fmt;
    fmt.ckid = FourCC('f', 'm', 't', ' ');
    if (m_file.CreateChunk(fmt, 0) != MMIO::kOk)
      return false;
    std::vector<uint8_t> bytes;
    PutLe16(bytes, fileFormat.formatTag);
    PutLe16(bytes, fileFormat.channels);
    PutLe32(bytes, fileFormat.samplesPerSec);
    PutLe32(bytes, fileFormat.avgBytesPerSec);
    PutLe16(bytes, fileFormat.blockAlign);
    PutLe16(bytes, fileFormat.bitsPerSample);
    PutLe16(bytes, uint16_t(fileFormat.extra.size()));
    bytes.insert(bytes.end(), fileFormat.extra.begin(), fileFormat.extra.end());
    Buffer window(bytes.data(), uint32_t(bytes.size()));
    if (!m_file.Write(window) || window.len != 0 || m_file.Ascend(fmt) != MMIO::kOk)
      return false;
    m_data = ChunkInfo();
    m_data.ckid = FourCC('d', 'a', 't', 'a');
    // An empty recording is a whole file already.
    return m_file.CreateChunk(m_data, 0) == MMIO::kOk && WriteSizes();
  }

  bool SizeEverySecond() {
    if (m_unsized < m_second)
      return true;
    return WriteSizes();
  }

  // The RIFF and data sizes as the file stands (no pad byte yet); the seeks
  // hand everything written so far to the system.
  bool WriteSizes() {
    const long end = m_file.Tell();
    if (end < long(m_data.dataOffset))
      return false;
    m_unsized = 0;
    return PatchSize(m_riff, uint32_t(end - long(m_riff.dataOffset))) &&
           PatchSize(m_data, uint32_t(end - long(m_data.dataOffset))) && m_file.Seek(end, SEEK_SET) == end;
  }

  bool PatchSize(const ChunkInfo& chunk, uint32_t size) {
    uint8_t bytes[4] = {uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24)};
    Buffer window(bytes, sizeof bytes);
    return m_file.Seek(long(chunk.dataOffset) - 4, SEEK_SET) >= 0 && m_file.Write(window) && window.len == 0;
  }

  MMIO m_file;
  std::string m_path;
  ChunkInfo m_riff;
  ChunkInfo m_data;
  std::shared_ptr<codec::IACM> m_converter;
  std::array<uint8_t, kScratch> m_scratch{};
  Format m_input;
  uint32_t m_second = 0;  // file bytes of a second of audio
  uint32_t m_unsized = 0; // file bytes written since the sizes were
};

} // namespace impl

std::shared_ptr<IWaveFileRender> IWaveFileRender::New() { return std::make_shared<impl::WaveFileRender>(); }

} // namespace pelta::io
