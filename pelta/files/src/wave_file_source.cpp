// Reads the data chunk of a RIFF WAVE file as PCM, through the format
// converter unless the file already holds the wanted format. The fmt chunk's
// fields are checked before anything relies on them. A recording whose
// writer died has sizes that stop short of what it holds (or are zero):
// its audio is read to the end of the file.
#include <algorithm>
#include <array>

#include "file_kinds.h"
#include "pelta/codec/acm.h"
#include "pelta/io/source.h"
#include "tools/mmio.h"
#include "trace_line.h"

namespace pelta::io::impl {

namespace {

using tools::ChunkInfo;
using tools::FourCC;
using tools::MMIO;

constexpr uint32_t kFmtHeaderBytes = 18;
constexpr uint32_t kFmtMinimumBytes = 16;
constexpr uint32_t kReadChunk = 1024;
constexpr int kMaxRetries = 50;
constexpr uint32_t kRiffHeaderBytes = 12;
// Beyond these, a rate is a damaged header: converting from 1 Hz to a
// device's rate would ask for hundreds of megabytes per read.
constexpr uint32_t kMinRate = 1000;
constexpr uint32_t kMaxRate = 384000;

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// What other writers put after a file's audio: a chunk, whose id is four
// printable characters, or an ID3 tag.
bool IsChunkId(const uint8_t* p) {
  return std::all_of(p, p + 4, [](uint8_t c) { return c >= 0x20 && c <= 0x7E; });
}
bool IsTag(const uint8_t* p) { return p[0] == 'I' && p[1] == 'D' && p[2] == '3'; }

} // namespace

class WaveFileSource final : public FileKindSource {
public:
  ~WaveFileSource() override { Close(); }

  void Close() override {
    m_file.Close();
    m_converter.reset();
    m_format = Format::afnull;
    m_dataOffset = 0;
    m_dataSize = 0;
  }

  bool IsOpen() const override { return m_file.IsOpen(); }
  bool MuteTrack(uint32_t, bool) override { return false; }

  bool Read(Buffer& window) override {
    if (!IsOpen())
      return false;
    if (window.len == 0)
      return true;
    if (!m_converter) {
      const uint32_t left = DataLeft();
      if (left == 0)
        return true;
      Buffer part(window.data, std::min(window.len, left));
      const uint32_t before = part.len;
      if (!m_file.Read(part))
        return false;
      window.Decrease(before - part.len);
      return true;
    }
    int retries = 0;
    while (window.len > 0) {
      const uint32_t before = window.len;
      if (!m_converter->Read(window))
        return false;
      if (window.len != before) {
        retries = 0;
        continue;
      }
      if (++retries > kMaxRetries)
        return false;
      const uint32_t left = DataLeft();
      if (left == 0)
        break;
      Buffer raw(m_scratch.data(), std::min(left, kReadChunk));
      if (!m_file.Read(raw))
        return false;
      const uint32_t got = std::min(left, kReadChunk) - raw.len;
      if (got == 0)
        break;
      Buffer in(m_scratch.data(), got);
      if (!m_converter->Write(in))
        return false;
    }
    return true;
  }

  uint32_t GetPosition() const override {
    const long pos = m_file.Tell();
    return pos > long(m_dataOffset) ? uint32_t(pos - long(m_dataOffset)) : 0;
  }

  bool SetPosition(uint32_t bytes) override {
    if (!IsOpen())
      return false;
    // Whole blocks only, within the data: a seek into the middle of a sample
    // frame would swap channels or bytes from there on.
    bytes = std::min(bytes, m_dataSize);
    bytes -= bytes % m_fileFormat.blockAlign;
    if (m_file.Seek(long(m_dataOffset) + long(bytes), SEEK_SET) < 0)
      return false;
    if (m_converter) // what was converted belongs to the old place
      m_converter->Open(m_fileFormat, codec::WaveFormat::FromPcm(m_format));
    return true;
  }

  uint32_t GetLength() const override { return m_dataSize; }

private:
  uint32_t DataLeft() const {
    const uint32_t pos = GetPosition();
    return pos >= m_dataSize ? 0 : m_dataSize - pos;
  }

  bool InvalidFormat() {
    PELTA_ERR("Invalid format");
    return false;
  }

  bool OpenInner(const std::string& path, const Format& wanted) override {
    if (!m_file.Open(path, MMIO::kRead)) {
      PELTA_ERR("failed to open file " << path);
      return false;
    }
    ChunkInfo riff;
    uint64_t riffEnd = 0;
    if (!FindRiff(riff, riffEnd)) {
      PELTA_ERR("mmio Descend failed ,err= " << MMIO::kChunkNotFound);
      return false;
    }
    ChunkInfo fmt;
    fmt.ckid = FourCC('f', 'm', 't', ' ');
    int rc = m_file.Descend(fmt, &riff, MMIO::kFindChunk);
    if (rc != MMIO::kOk) {
      PELTA_ERR("mmio Descend failed ,err= " << rc);
      return false;
    }
    if (!ReadFormat(fmt))
      return false;

    if (wanted.IsValid()) {
      m_format = wanted;
    } else {
      uint32_t bits = m_fileFormat.bitsPerSample;
      if (m_fileFormat.formatTag != WaveFormatEx::kFormatPcm && bits < 8)
        bits = 16;
      m_format = Format(m_fileFormat.samplesPerSec, bits, m_fileFormat.channels);
    }
    // The file's 18-byte header against the PCM form of the output.
    const codec::WaveFormat pcm = codec::WaveFormat::FromPcm(m_format);
    if (!SameHeader(m_fileFormat, pcm)) {
      m_converter = codec::IACM::New();
      if (!m_converter->Open(m_fileFormat, pcm))
        return false;
    }

    rc = m_file.Ascend(fmt);
    if (rc != MMIO::kOk) {
      PELTA_ERR("mmio Ascend failed ,err= " << rc);
      return false;
    }
    ChunkInfo data;
    data.ckid = FourCC('d', 'a', 't', 'a');
    rc = m_file.Descend(data, &riff, MMIO::kFindChunk);
    if (rc != MMIO::kOk) {
      PELTA_ERR("mmio Descend failed ,err= " << rc);
      return false;
    }
    m_dataOffset = data.dataOffset;
    m_dataSize = DataSize(data, riffEnd);
    return m_file.Seek(long(m_dataOffset), SEEK_SET) == long(m_dataOffset);
  }

  // The RIFF header at the start of the file. Its chunks are looked for up
  // to the end of the file, whatever size it gives (`declaredEnd`): a
  // recording cut short says 0, 4 or the size of its last second.
  bool FindRiff(ChunkInfo& riff, uint64_t& declaredEnd) {
    m_fileSize = m_file.Seek(0, SEEK_END);
    uint8_t head[kRiffHeaderBytes];
    Buffer window(head, sizeof head);
    if (m_fileSize < long(kRiffHeaderBytes) || m_file.Seek(0, SEEK_SET) != 0 || !m_file.Read(window) ||
        window.len != 0 || Le32(head) != FourCC('R', 'I', 'F', 'F') || Le32(head + 8) != FourCC('W', 'A', 'V', 'E'))
      return false;
    declaredEnd = 8 + uint64_t(Le32(head + 4));
    riff.ckid = Le32(head);
    riff.fccType = Le32(head + 8);
    riff.dataOffset = 8;
    riff.cksize = uint32_t(std::min<long>(m_fileSize - 8, UINT32_MAX));
    return true;
  }

  // The data chunk's size as given, unless the file holds less (then what it
  // holds), or the data is the last chunk the header describes and the file
  // goes on past it with anything but another chunk or a tag (then up to the
  // end of the file); in whole blocks when it is not the size given.
  uint32_t DataSize(const ChunkInfo& data, uint64_t riffEnd) {
    uint8_t given[4];
    Buffer window(given, sizeof given);
    if (m_file.Seek(long(data.dataOffset) - 4, SEEK_SET) < 0 || !m_file.Read(window) || window.len != 0)
      return data.cksize;
    const uint64_t size = Le32(given);
    const uint64_t held = uint64_t(m_fileSize) - data.dataOffset;
    const uint64_t next = data.dataOffset + size + (size & 1);
    if (size <= held && (next >= uint64_t(m_fileSize) || (size != 0 && next < riffEnd) || ChunkAt(next)))
      return uint32_t(size);
    if (size < held)
      PELTA_WARN("'" << m_file.GetPath() << "' holds " << held << " bytes of audio, its header says " << size);
    const uint64_t take = std::min<uint64_t>(held, UINT32_MAX);
    return uint32_t(take - take % m_fileFormat.blockAlign);
  }

  // A chunk header (or a tag) that fits in the rest of the file.
  bool ChunkAt(uint64_t offset) {
    uint8_t head[8];
    Buffer window(head, sizeof head);
    if (offset + sizeof head > uint64_t(m_fileSize) || m_file.Seek(long(offset), SEEK_SET) != long(offset) ||
        !m_file.Read(window) || window.len != 0)
      return false;
    return IsTag(head) || (IsChunkId(head) && offset + sizeof head + Le32(head + 4) <= uint64_t(m_fileSize) + 1);
  }

  static bool SameHeader(const WaveFormatEx& a, const WaveFormatEx& b) {
    return a.formatTag == b.formatTag && a.channels == b.channels && a.samplesPerSec == b.samplesPerSec &&
           a.avgBytesPerSec == b.avgBytesPerSec && a.blockAlign == b.blockAlign &&
           a.bitsPerSample == b.bitsPerSample && a.cbSize == b.cbSize;
  }

  // The fmt chunk: 16 bytes at least (the extra-size field is absent then),
  // extra bytes only within the chunk, fields a reader can rely on.
  bool ReadFormat(const ChunkInfo& fmt) {
    if (fmt.cksize < kFmtMinimumBytes)
      return InvalidFormat();
    uint8_t raw[kFmtHeaderBytes] = {};
    const uint32_t want = std::min(fmt.cksize, kFmtHeaderBytes);
    Buffer window(raw, want);
    if (!m_file.Read(window) || window.len != 0) {
      PELTA_ERR("mmio Read failed ,err= " << 0);
      return false;
    }
    codec::WaveFormat& f = m_fileFormat;
    f = codec::WaveFormat();
    f.formatTag = Le16(raw);
    f.channels = Le16(raw + 2);
    f.samplesPerSec = Le32(raw + 4);
    f.avgBytesPerSec = Le32(raw + 8);
    f.blockAlign = Le16(raw + 12);
    f.bitsPerSample = Le16(raw + 14);
    f.cbSize = want == kFmtHeaderBytes ? Le16(raw + 16) : 0;
    if (f.formatTag == WaveFormatEx::kFormatPcm)
      f.cbSize = 0;
    if (f.blockAlign == 0) {
      PELTA_ERR("Open pwf->nBlockAlign==0");
      return false;
    }
    if (f.channels == 0 || f.samplesPerSec == 0)
      return InvalidFormat();
    if (f.samplesPerSec < kMinRate || f.samplesPerSec > kMaxRate) {
      PELTA_ERR("unsupported sample rate " << f.samplesPerSec << " Hz, " << kMinRate << " to " << kMaxRate
                                           << " Hz are read");
      return false;
    }
    if (f.formatTag == WaveFormatEx::kFormatPcm &&
        ((f.bitsPerSample != 8 && f.bitsPerSample != 16) || f.blockAlign != f.channels * f.bitsPerSample / 8))
      return InvalidFormat();
    if (f.cbSize > 0) {
      if (kFmtHeaderBytes + uint32_t(f.cbSize) > fmt.cksize)
        return InvalidFormat();
      f.extra.assign(f.cbSize, 0);
      Buffer extra(f.extra.data(), f.cbSize);
      if (!m_file.Read(extra) || extra.len != 0)
        return false;
    }
    return true;
  }

  MMIO m_file;
  codec::WaveFormat m_fileFormat;
  std::shared_ptr<codec::IACM> m_converter;
  std::array<uint8_t, kReadChunk> m_scratch{};
  uint32_t m_dataOffset = 0;
  uint32_t m_dataSize = 0;
  long m_fileSize = 0;
};

std::shared_ptr<IFileSource> NewWaveFileSource() { return std::make_shared<WaveFileSource>(); }

} // namespace pelta::io::impl
