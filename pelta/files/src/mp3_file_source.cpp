// Reads an MP3 file as PCM: finds the first Layer III frame header, then
// feeds the file from that header, 522 bytes at a time, to the converter's
// MP3 decoder.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include "file_kinds.h"
#include "pelta/codec/acm.h"
#include "pelta/io/source.h"
#include "file_error.h"
#include "trace_line.h"

namespace pelta::io::impl {

namespace {

constexpr size_t kSearchBlock = 4093;
constexpr int kSearchBlocks = 1000;
constexpr uint32_t kReadBlock = 522;
constexpr int kMaxRetries = 50;
constexpr uint16_t kTagMpegLayer3 = 0x55;

void PutLe16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}

// The wave format of a Layer-3 stream as the decoder expects it.
codec::WaveFormat Layer3Format(uint32_t rate, uint16_t channels) {
  codec::WaveFormat f;
  f.formatTag = kTagMpegLayer3;
  f.channels = channels;
  f.samplesPerSec = rate;
  f.avgBytesPerSec = 16384;
  f.blockAlign = 1;
  f.bitsPerSample = 0;
  PutLe16(f.extra, 1);    // identifier: MPEG
  PutLe16(f.extra, 2);    // flags, low word: padding off
  PutLe16(f.extra, 0);    // flags, high word
  PutLe16(f.extra, uint16_t(kReadBlock));
  PutLe16(f.extra, 1);    // frames per block
  PutLe16(f.extra, 1393); // codec delay
  f.cbSize = uint16_t(f.extra.size());
  return f;
}

} // namespace

uint32_t Mp3SampleRate(uint32_t a) {
  static constexpr uint32_t kRates[3][3] = {
      {44100, 48000, 32000}, // MPEG-1
      {22050, 24000, 16000}, // MPEG-2
      {11025, 12000, 8000},  // MPEG-2.5
  };
  int version = 0;
  switch (a & 0x1800) {
  case 0x1800: version = 0; break;
  case 0x1000: version = 1; break;
  case 0x0000: version = 2; break;
  default: return 0;
  }
  const uint32_t index = (a & 0xC0000) >> 18;
  if (index > 2)
    return 0;
  return kRates[version][index];
}

long FindMp3FrameHeader(std::FILE* file, uint32_t& header) {
  if (std::fseek(file, 0, SEEK_SET) != 0)
    return -1;
  // Each block is searched behind the last three bytes of the one before, so
  // a header across two blocks is found; every file offset is tried once.
  std::vector<uint8_t> buf(3 + kSearchBlock, 0);
  long base = -3; // file offset of buf[0]
  for (int block = 0; block < kSearchBlocks; ++block) {
    const size_t got = std::fread(buf.data() + 3, 1, kSearchBlock, file);
    const size_t total = 3 + got;
    for (size_t i = 0; i + 4 <= total; ++i) {
      if (long(i) + base < 0)
        continue; // the zeros before the first block
      const uint32_t a = uint32_t(buf[i]) | uint32_t(buf[i + 1]) << 8 | uint32_t(buf[i + 2]) << 16 |
                         uint32_t(buf[i + 3]) << 24;
      if ((a & 0xE0FF) == 0xE0FF && Mp3SampleRate(a) != 0 && ((a >> 9) & 3) == 1) {
        header = a;
        return base + long(i);
      }
    }
    if (got < kSearchBlock)
      return -1;
    std::copy(buf.end() - 3, buf.end(), buf.begin());
    base += long(kSearchBlock);
  }
  return -1;
}

class MP3FileSource final : public FileKindSource {
public:
  ~MP3FileSource() override { Close(); }

  void Close() override {
    if (m_file)
      std::fclose(m_file);
    m_file = nullptr;
    m_converter.reset();
    m_dataStart = 0;
    m_format = Format::afnull;
  }

  bool IsOpen() const override { return m_file != nullptr; }
  bool MuteTrack(uint32_t, bool) override { return false; }

  bool Read(Buffer& window) override {
    if (!IsOpen())
      return false;
    if (window.len == 0)
      return true;
    for (int retries = 0; retries <= kMaxRetries;) {
      const uint32_t before = window.len;
      if (!m_converter->Read(window))
        return false;
      if (window.len == 0)
        return true;
      if (window.len != before) {
        retries = 0;
        continue;
      }
      ++retries;
      errno = 0;
      const size_t got = std::fread(m_block.data(), 1, kReadBlock, m_file);
      if (got == 0)
        return std::feof(m_file) != 0;
      Buffer in(m_block.data(), uint32_t(got));
      if (!m_converter->Write(in))
        return false;
    }
    return false;
  }

  uint32_t GetPosition() const override {
    if (!m_file)
      return 0;
    const long pos = std::ftell(m_file);
    return pos > m_dataStart ? uint32_t(pos - m_dataStart) : 0;
  }

  bool SetPosition(uint32_t bytes) override {
    if (!m_file)
      return false;
    const long target = m_dataStart + long(bytes / kReadBlock * kReadBlock);
    if (std::fseek(m_file, target, SEEK_SET) != 0)
      return false;
    // What the decoder holds belongs to the old place.
    return m_converter->Open(m_layer3, codec::WaveFormat::FromPcm(m_format));
  }

  uint32_t GetLength() const override {
    if (!m_file)
      return 0;
    struct stat st {};
    if (::fstat(fileno(m_file), &st) != 0 || st.st_size <= m_dataStart)
      return 0;
    return uint32_t(st.st_size - m_dataStart);
  }

private:
  bool OpenInner(const std::string& path, const Format& wanted) override {
    errno = 0;
    m_file = std::fopen(path.c_str(), "rb");
    if (!m_file) {
      PELTA_ERR("open file '" << path << "' failed,err=" << FileErrorText());
      return false;
    }
    uint32_t header = 0;
    const long start = FindMp3FrameHeader(m_file, header);
    if (start < 0)
      return false;
    // Decoding starts at the header itself, so the first frame is whole.
    m_dataStart = start;
    if (std::fseek(m_file, m_dataStart, SEEK_SET) != 0)
      return false;
    const uint16_t channels = (header >> 30) == 3 ? 1 : 2;
    m_layer3 = Layer3Format(Mp3SampleRate(header), channels);
    m_format = wanted.IsValid() ? wanted : Format(m_layer3.samplesPerSec, 16, channels);
    m_converter = codec::IACM::New();
    return m_converter->Open(m_layer3, codec::WaveFormat::FromPcm(m_format));
  }

  std::FILE* m_file = nullptr;
  std::shared_ptr<codec::IACM> m_converter;
  codec::WaveFormat m_layer3;
  long m_dataStart = 0;
  std::array<uint8_t, kReadBlock> m_block{};
};

std::shared_ptr<IFileSource> NewMP3FileSource() { return std::make_shared<MP3FileSource>(); }

} // namespace pelta::io::impl
