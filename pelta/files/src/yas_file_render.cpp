// Encodes PCM into a one-track container file: converted to the codec's PCM
// when the input differs, then one record per whole codec packet.
#include <vector>

#include "pelta/codec/acm.h"
#include "pelta/codec/speech.h"
#include "pelta/io/render.h"
#include "pelta/io/yas_file_render.h"
#include "pelta/util/pipe_buffer.h"
#include "yas_raw_file.h"

namespace pelta::io {

IYASFileRender::~IYASFileRender() = default;

namespace impl {

class YASFileRender final : public IYASFileRender, public IRender {
public:
  ~YASFileRender() override { Close(); }

  bool Open(const std::string& path, codec::E_Type type, const Format& input) override {
    Close();
    // Encoder and converter first: a file is created only when both exist.
    m_encoder = codec::ISpeech::New(type, true);
    if (!m_encoder)
      return Fail();
    m_info = codec::ISpeech::QueryInfo(type);
    m_input = input;
    // A converter is made only when the input differs from the codec's PCM format; otherwise the
    // input is queued as it is.
    if (input != m_info.format) {
      m_converter = codec::IACM::New();
      if (!m_converter->Open(codec::WaveFormat::FromPcm(input), codec::WaveFormat::FromPcm(m_info.format)))
        return Fail();
    }
    m_file = IYASRawFile::New();
    if (!m_file->Open(path, true))
      return Fail();
    // Interleave 1 marks a single track, so every record written is one packet of that track.
    m_file->SetInterleave(1);
    m_file->SetType(type);
    m_queue = util::IPipeBuffer::New();
    // The buffer has room for one encoded packet, for example 4 frames of 10 bytes give 40 bytes.
    const uint32_t packet = m_info.frameBytes * m_info.framesPerPacket;
    m_packet.assign(packet, 0);
    return true;
  }

  void Close() override {
    if (m_file)
      m_file->Close();
    m_file.reset();
    m_converter.reset();
    m_queue.reset();
    m_encoder.reset();
    m_info = codec::SpeechInfo();
    m_packets = 0;
  }

  bool IsOpen() const override { return m_file && m_file->IsOpen(); }

  const Format GetFormat() const override { return m_input; }

  bool Write(Buffer& window) override {
    if (!IsOpen() || !m_queue)
      return false;
    if (m_converter) {
      if (!m_converter->Write(window))
        return false;
      while (true) {
        // The queue grows by kConvertChunk and the converter fills the new tail. The size is then
        // cut back to what it produced, or to the old size on failure, so it never counts bytes
        // that hold no audio.
        const uint32_t held = m_queue->GetSize();
        m_queue->SetSize(held + kConvertChunk);
        Buffer room(m_queue->GetData() + held, kConvertChunk);
        if (!m_converter->Read(room)) {
          m_queue->SetSize(held);
          return false;
        }
        const uint32_t produced = kConvertChunk - room.len;
        m_queue->SetSize(held + produced);
        // The converter is drained until a read yields nothing, so nothing converted waits inside
        // it.
        if (produced == 0)
          break;
      }
    } else {
      m_queue->Write(window);
    }
    // The PCM bytes of one packet are samples per frame, times bytes per sample frame, times
    // frames per packet; for example 160 × 2 × 2 = 640 for mono 16-bit with 2 frames. With zero
    // the loop below would never end.
    const uint32_t p = m_info.frameSamples * (m_info.format.channels * m_info.format.bitsPerSample / 8) *
                       m_info.framesPerPacket;
    if (p == 0)
      return false;
    // Less than a packet of PCM stays queued for the next Write.
    while (m_queue->GetSize() >= p) {
      Buffer in(m_queue->GetData(), p);
      Buffer out(m_packet.data(), uint32_t(m_packet.size()));
      if (!m_encoder->Process(in, out))
        return false;
      // A read with no destination only drops the packet's PCM from the front of the queue.
      Buffer drop(nullptr, p);
      m_queue->Read(drop);
      // The record is the part of the packet buffer the encoder filled.
      Buffer record(m_packet.data(), uint32_t(m_packet.size()) - out.len);
      if (!m_file->Write(record))
        return false;
      ++m_packets;
    }
    return true;
  }

  uint32_t GetPosition() const override { return m_file ? m_file->GetLength() : 0; }

private:
  static constexpr uint32_t kConvertChunk = 1024;

  // Close releases whatever Open had already built before the failing step.
  bool Fail() {
    Close();
    return false;
  }

  std::shared_ptr<IYASRawFile> m_file;
  codec::SpeechInfo m_info;
  Format m_input;
  std::shared_ptr<codec::ISpeech> m_encoder;
  std::shared_ptr<codec::IACM> m_converter;
  std::shared_ptr<util::IPipeBuffer> m_queue;
  std::vector<uint8_t> m_packet;
  uint32_t m_packets = 0;
};

} // namespace impl

std::shared_ptr<IYASFileRender> IYASFileRender::New() { return std::make_shared<impl::YASFileRender>(); }

} // namespace pelta::io
