// Decodes a container file of one or two tracks into PCM: each track decodes
// into its own queue, the tracks are mixed chunk by chunk (a muted track is
// decoded and dropped), and the mix is converted to the wanted format.
#include <algorithm>
#include <vector>

#include "file_kinds.h"
#include "pelta/codec/acm.h"
#include "pelta/codec/speech.h"
#include "pelta/dsp/sample_mix.h"
#include "pelta/io/source.h"
#include "pelta/util/pipe_buffer.h"
#include "trace_line.h"
#include "yas_raw_file.h"

namespace pelta::io::impl {

namespace {
constexpr uint32_t kMaxTracks = 2;
constexpr uint32_t kMinRecordBytes = 200;
constexpr uint32_t kMinChunkBytes = 480;
} // namespace

class YASFileSource final : public FileKindSource {
public:
  ~YASFileSource() override { Close(); }

  void Close() override {
    if (m_file)
      m_file->Close();
    m_file.reset();
    m_converter.reset();
    m_tracks.clear();
    m_mix.reset();
    m_record.clear();
    m_format = Format::afnull;
  }

  bool IsOpen() const override { return m_file && m_file->IsOpen(); }

  bool MuteTrack(uint32_t track, bool mute) override {
    if (track >= m_tracks.size())
      return false;
    m_tracks[track].muted = mute;
    return true;
  }


  bool Read(Buffer& window) override {
    if (!IsOpen())
      return false;
    while (window.len > 0) {
      bool ended = false;
      if (m_converter) {
        const uint32_t before = window.len;
        if (!m_converter->Read(window))
          return false;
        if (window.len != before)
          continue;
        if (!ProduceChunk(ended))
          return false;
        if (ended)
          break;
        Buffer chunk(m_mix->GetData(), m_mix->GetSize());
        if (!m_converter->Write(chunk))
          return false;
        m_mix->Clear();
      } else {
        if (m_mix->GetSize() > 0) {
          m_mix->Read(window);
          continue;
        }
        if (!ProduceChunk(ended))
          return false;
        if (ended)
          break;
      }
    }
    if (window.len > 0)
      DropDecoded();
    return true;
  }

  uint32_t GetPosition() const override { return m_file ? m_file->GetPosition() : 0; }
  uint32_t GetLength() const override { return m_file ? m_file->GetLength() : 0; }

  bool SetPosition(uint32_t bytes) override {
    if (!IsOpen() || !m_file->SetPosition(bytes))
      return false;
    // Audio decoded or converted before the move belongs to the old place.
    DropDecoded();
    if (m_converter)
      m_converter->Open(codec::WaveFormat::FromPcm(m_info.format), codec::WaveFormat::FromPcm(m_format));
    return true;
  }

private:
  struct Track {
    std::shared_ptr<codec::ISpeech> decoder;
    std::shared_ptr<util::IPipeBuffer> decoded;
    bool muted = false;
  };

  bool OpenInner(const std::string& path, const Format& wanted) override {
    m_file = IYASRawFile::New();
    if (!m_file->Open(path, false))
      return false;
    const uint32_t interleave = m_file->GetInterleave();
    if (interleave == 0 || interleave > kMaxTracks) {
      PELTA_ERR("unsupported interleave value(" << interleave << ")");
      return false;
    }
    for (uint32_t i = 0; i < interleave; ++i) {
      Track track;
      track.decoder = codec::ISpeech::New(m_file->GetType(), false);
      if (!track.decoder) {
        PELTA_ERR("failed to open codec");
        return false;
      }
      track.decoded = util::IPipeBuffer::New();
      m_tracks.push_back(std::move(track));
    }
    m_mix = util::IPipeBuffer::New();
    m_info = codec::ISpeech::QueryInfo(m_file->GetType());
    if (!m_info.format.IsValid())
      return false;
    m_record.assign(std::max(kMinRecordBytes, m_info.frameBytes * m_info.framesPerPacket), 0);
    m_chunk = std::max(kMinChunkBytes, m_info.frameSamples * m_info.format.GetSampleSize());
    if (!wanted.IsValid()) {
      m_format = m_info.format;
      return true;
    }
    m_format = wanted;
    if (wanted != m_info.format) {
      m_converter = codec::IACM::New();
      if (!m_converter->Open(codec::WaveFormat::FromPcm(m_info.format), codec::WaveFormat::FromPcm(wanted)))
        return false;
    }
    return true;
  }

  // One pass over the tracks: one record each, decoded into the track's
  // queue. `ended` when the file ended before a record.
  bool DecodePass(bool& ended) {
    for (Track& track : m_tracks) {
      // The end is tested before the read: an empty record that happens to
      // be the file's last is still a packet of its track.
      if (m_file->IsEof()) {
        ended = true;
        return true;
      }
      Buffer record(m_record.data(), uint32_t(m_record.size()));
      if (!m_file->Read(record))
        return false;
      const uint32_t got = uint32_t(m_record.size()) - record.len;
      Buffer in(m_record.data(), got);
      while (in.len > 0) {
        const uint32_t held = track.decoded->GetSize();
        track.decoded->SetSize(held + m_chunk);
        Buffer out(track.decoded->GetData() + held, m_chunk);
        const uint32_t before = in.len;
        if (!track.decoder->Process(in, out)) {
          track.decoded->SetSize(held);
          return false;
        }
        track.decoded->SetSize(held + (m_chunk - out.len));
        if (in.len == before)
          break; // the decoder takes no more of this record
      }
    }
    return true;
  }

  // Fills the mix queue with the next chunk of mixed tracks; `ended` (and an
  // empty queue) at the end of the file.
  bool ProduceChunk(bool& ended) {
    uint32_t chunk = 0;
    while (chunk == 0) {
      if (!DecodePass(ended))
        return false;
      if (ended)
        return true;
      // The first track that holds decoded audio sets the chunk; a pass that
      // decoded nothing (empty records) is followed by another.
      for (const Track& track : m_tracks) {
        chunk = track.decoded->GetSize();
        if (chunk != 0)
          break;
      }
    }
    m_mix->SetSize(chunk);
    std::fill_n(m_mix->GetData(), chunk, uint8_t(0));
    for (Track& track : m_tracks) {
      const uint32_t d = std::min(chunk, track.decoded->GetSize()) & ~1u;
      if (d == 0)
        continue;
      if (!track.muted)
        dsp::B16MixTo(reinterpret_cast<const int16_t*>(track.decoded->GetData()),
                      reinterpret_cast<int16_t*>(m_mix->GetData()), d / 2);
      Buffer drop(nullptr, d);
      track.decoded->Read(drop);
    }
    return true;
  }

  void DropDecoded() {
    m_mix->Clear();
    for (Track& track : m_tracks)
      track.decoded->Clear();
  }

  std::shared_ptr<IYASRawFile> m_file;
  std::shared_ptr<codec::IACM> m_converter;
  codec::SpeechInfo m_info;
  std::vector<uint8_t> m_record;
  uint32_t m_chunk = kMinChunkBytes;
  std::shared_ptr<util::IPipeBuffer> m_mix;
  std::vector<Track> m_tracks;
};

std::shared_ptr<IFileSource> NewYASFileSource() { return std::make_shared<YASFileSource>(); }

} // namespace pelta::io::impl
