// Codec descriptions and the fixed table they are answered from.
#include "codec_table.h"

namespace pelta::codec {

SpeechInfo::SpeechInfo() : type(E_Type(0)), frameSamples(0), frameBytes(0), framesPerPacket(0) {}
SpeechInfo::SpeechInfo(E_Type t, const Format& f, uint32_t samples, uint32_t bytes, uint32_t frames)
    : type(t), format(f), frameSamples(samples), frameBytes(bytes), framesPerPacket(frames) {}
SpeechInfo::SpeechInfo(const SpeechInfo& other) = default;
SpeechInfo& SpeechInfo::operator=(const SpeechInfo& other) = default;
SpeechInfo::~SpeechInfo() = default;

namespace impl {

const std::array<SpeechInfo, 6>& CodecTable() {
  // G.711 packs 240 one-byte frames (30 ms); G.723.1 one 24-byte 30 ms frame;
  // G.722.1 one 20 ms frame of at most 121 bytes (length byte and payload).
  static const std::array<SpeechInfo, 6> table = {
      SpeechInfo(E_Type(0), Format(0, 0, 0), 0, 0, 0),
      SpeechInfo(e_g711u, Format(8000, 16, 1), 1, 1, 240),
      SpeechInfo(e_g711a, Format(8000, 16, 1), 1, 1, 240),
      SpeechInfo(e_u16k, Format(16000, 16, 1), 320, 121, 1),
      SpeechInfo(e_u32k, Format(32000, 16, 1), 640, 121, 1),
      SpeechInfo(e_u8k, Format(8000, 16, 1), 240, 24, 1),
  };
  return table;
}

const SpeechInfo& LookupSpeechInfo(E_Type type) {
  const auto& table = CodecTable();
  if (type != 0)
    for (const SpeechInfo& info : table)
      if (info.type == type)
        return info;
  return table[0];
}

namespace {
// Loading the library builds the table.
const bool g_tableBuilt = (CodecTable(), true);
} // namespace

} // namespace impl
} // namespace pelta::codec
