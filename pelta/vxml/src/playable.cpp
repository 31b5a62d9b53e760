// Silence, container-file and encoded prompts for the media queue.
#include "playable.h"

#include <cstring>
#include <sys/stat.h>

#include "pelta/codec/speech.h"
#include "pelta/io/file_source.h"
#include "pelta/io/source.h"
#include "pelta/io/yas_raw_file.h"

namespace pelta::vxml::impl {

namespace {

// Silence and PCM prompts are 16-bit mono at the session rate, matching RecordablePCMFile.
constexpr uint32_t kPcmBits = 16;
constexpr uint32_t kPcmChannels = 1;

// Prompts open regular files only: a FIFO or a device would block the host's
// call; anything else plays nothing, like a missing file.
bool IsRegularFile(const std::string& path) {
  // stat follows symbolic links, so a link to a regular file is accepted.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Zeroes whatever room is left in the buffer and marks it used, so the caller always gets a full
// buffer; with no data pointer it only advances.
void ZeroFill(Buffer& buffer) {
  if (buffer.data)
    std::memset(buffer.data, 0, buffer.len);
  buffer.Decrease(buffer.len);
}

} // namespace

Playable::~Playable() = default;

PlayableSilence::PlayableSilence(codec::E_Type codec, unsigned sampleRate, uint32_t budgetMs)
    : m_codec(codec), m_format(sampleRate, kPcmBits, kPcmChannels), m_budget(budgetMs) {
  // PCM silence needs no codec information; packet time and frames stay 0.
  if (codec == 0)
    return;
  const codec::SpeechInfo info = codec::ISpeech::QueryInfo(codec);
  m_framesPerPacket = info.framesPerPacket;
  if (info.format.sampleRate != 0)
    m_packetTime = uint32_t(uint64_t(info.framesPerPacket) * info.frameSamples * 1000 / info.format.sampleRate);
}

uint32_t PlayableSilence::GetPlayed() const {
  if (m_codec != 0 || m_format.sampleRate == 0)
    return m_played;
  // With a sample size of 2 bytes, 320 bytes at 8000 Hz are 160 samples, or 20 ms. The result is
  // capped at kEndless so it fits in 32 bits.
  const uint64_t ms = m_playedBytes / m_format.GetSampleSize() * 1000 / m_format.sampleRate;
  return ms > kEndless ? kEndless : uint32_t(ms);
}

bool PlayableSilence::Read(Buffer& buffer) {
  // The budget is checked before producing, so budget 0 plays nothing. With budget 50 and 20 ms
  // packets, reads at 0, 20 and 40 ms succeed and stop at 60 ms.
  if (m_budget != kEndless && GetPlayed() >= m_budget)
    return false;
  if (m_codec != 0) {
    // An unknown codec has no packet: ending is better than never ending.
    if (m_packetTime == 0)
      return false;
    for (uint32_t i = 0; i < m_framesPerPacket; ++i)
      if (!codec::ISpeech::MakeSilenceFrame(m_codec, buffer))
        return false;
    // An endless silence never accumulates time, so the counters cannot overflow.
    if (m_budget != kEndless)
      m_played += m_packetTime;
    return true;
  }
  if (m_format.sampleRate == 0)
    return false;
  const uint32_t len = buffer.len;
  ZeroFill(buffer);
  // The length is taken before ZeroFill, which leaves no room in the buffer.
  if (m_budget != kEndless)
    m_playedBytes += len;
  return true;
}

PlayableYASFile::PlayableYASFile(std::string path, codec::E_Type codec) : m_path(std::move(path)), m_codec(codec) {}

PlayableYASFile::~PlayableYASFile() = default;

bool PlayableYASFile::Open() {
  // Set first so that Open is attempted at most once per playable, even when it fails.
  m_tried = true;
  if (!IsRegularFile(m_path))
    return false;
  auto raw = io::IYASRawFile::New();
  // A container file is played as stored only when its type is the session codec and its
  // interleave is 1, which is how RecordableYASFile writes one; anything else falls through to
  // being decoded as audio and encoded.
  if (raw->Open(m_path, false) && raw->GetType() == m_codec && raw->GetInterleave() == 1) {
    m_raw = std::move(raw);
    return true;
  }
  raw.reset();
  const codec::SpeechInfo info = codec::ISpeech::QueryInfo(m_codec);
  if (!info.format.IsValid())
    return false;
  auto file = io::IFileSource::New();
  if (!file->Open(m_path, info.format))
    return false;
  m_encoder = codec::ISpeech::New(m_codec, true);
  m_source = std::dynamic_pointer_cast<io::ISource>(file);
  if (!m_encoder || !m_source)
    return false;
  m_file = std::move(file);
  // One packet of PCM: for example, 2-byte samples × 160 samples per frame × 2 frames per packet =
  // 640 bytes.
  m_pcm.assign(size_t(info.format.GetSampleSize()) * info.frameSamples * info.framesPerPacket, 0);
  return !m_pcm.empty();
}

bool PlayableYASFile::Read(Buffer& buffer) {
  if (!m_tried && !Open())
    return false;
  if (m_raw) {
    const uint32_t before = buffer.len;
    if (!m_raw->Read(buffer))
      return false;
    // A read that added nothing still continues unless the file is at its end.
    return buffer.len != before || !m_raw->IsEof();
  }
  return m_source && ReadEncoded(buffer);
}

bool PlayableYASFile::ReadEncoded(Buffer& buffer) {
  const uint32_t packet = uint32_t(m_pcm.size());
  Buffer pcm(m_pcm.data(), packet);
  // The read shrinks pcm's remaining length, so an unchanged length means nothing came and the
  // prompt is finished.
  if (!m_source->Read(pcm) || pcm.len == packet)
    return false;
  ZeroFill(pcm); // the last packet is padded with silence
  // A fresh buffer over the whole packet, since pcm has already been advanced to its end.
  Buffer in(m_pcm.data(), packet);
  return m_encoder->Process(in, buffer);
}

PlayablePCMFile::PlayablePCMFile(std::string path, unsigned sampleRate)
    : m_path(std::move(path)), m_sampleRate(sampleRate) {}

PlayablePCMFile::~PlayablePCMFile() = default;

bool PlayablePCMFile::Read(Buffer& buffer) {
  if (!m_tried) {
    m_tried = true;
    if (!IsRegularFile(m_path))
      return false;
    auto file = io::IFileSource::New();
    if (file->Open(m_path, Format(m_sampleRate, kPcmBits, kPcmChannels))) {
      m_source = std::dynamic_pointer_cast<io::ISource>(file);
      m_file = std::move(file);
    }
  }
  if (!m_source)
    return false;
  const uint32_t before = buffer.len;
  // An unchanged length means the file gave nothing more; a short read is still played, padded
  // with zeros.
  if (!m_source->Read(buffer) || buffer.len == before)
    return false;
  ZeroFill(buffer);
  return true;
}

} // namespace pelta::vxml::impl
