// What the dialogue wants heard, one item of the session's media queue at a
// time: coded packets of the session codec, or 16-bit mono PCM at the session
// rate when the session has no codec. Used on the thread that drives the
// interpreter.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pelta/buffer.h"
#include "pelta/codec/speech_info.h"
#include "pelta/format.h"

namespace pelta::codec {
class ISpeech;
}
namespace pelta::io {
class IYASRawFile;
class IFileSource;
class ISource;
} // namespace pelta::io

namespace pelta::vxml::impl {

class Playable {
public:
  virtual ~Playable();
  // Fills and advances the buffer; false when finished (the buffer may
  // still have received audio).
  virtual bool Read(Buffer& buffer) = 0;

  bool GetBargein() const { return m_bargein; }
  void SetBargein(bool bargein) { m_bargein = bargein; }

private:
  bool m_bargein = false;
};

class PlayableSilence : public Playable {
public:
  static constexpr uint32_t kEndless = 0xFFFFFFFF;

  // `codec` 0 is PCM at `sampleRate`. A budget of N ms plays whole packets
  // (codec) or whole buffers (PCM) until at least N ms were produced.
  PlayableSilence(codec::E_Type codec, unsigned sampleRate, uint32_t budgetMs);
  bool Read(Buffer& buffer) override;

  uint32_t GetPacketTime() const { return m_packetTime; }
  // Milliseconds produced so far.
  uint32_t GetPlayed() const;

private:
  codec::E_Type m_codec;
  Format m_format;
  uint32_t m_budget;
  uint32_t m_played = 0;
  // PCM time is kept in bytes so that odd-sized reads add up exactly.
  uint64_t m_playedBytes = 0;
  uint32_t m_packetTime = 0;
  uint32_t m_framesPerPacket = 0;
};

// A prompt in a codec session: a container file of the session codec played
// record by record, else any audio file encoded packet by packet.
class PlayableYASFile : public Playable {
public:
  PlayableYASFile(std::string path, codec::E_Type codec);
  ~PlayableYASFile() override;
  bool Read(Buffer& buffer) override;

private:
  bool Open();
  bool ReadEncoded(Buffer& buffer);

  std::string m_path;
  codec::E_Type m_codec;
  bool m_tried = false;
  std::shared_ptr<io::IYASRawFile> m_raw;
  std::shared_ptr<io::IFileSource> m_file;
  std::shared_ptr<io::ISource> m_source;
  std::shared_ptr<codec::ISpeech> m_encoder;
  std::vector<uint8_t> m_pcm;
};

// A prompt in a PCM session, read at the session rate; its tail is padded
// with silence to the end of the buffer.
class PlayablePCMFile : public Playable {
public:
  PlayablePCMFile(std::string path, unsigned sampleRate);
  ~PlayablePCMFile() override;
  bool Read(Buffer& buffer) override;

private:
  std::string m_path;
  unsigned m_sampleRate;
  bool m_tried = false;
  std::shared_ptr<io::IFileSource> m_file;
  std::shared_ptr<io::ISource> m_source;
};

} // namespace pelta::vxml::impl
