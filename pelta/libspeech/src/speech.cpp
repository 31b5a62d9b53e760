// The codec registry: which codecs exist, their names and coded silence, and
// the factory that picks the codec object for a type and direction.
#include "pelta/codec/speech.h"

#include <cstring>

#include "codec_table.h"
#include "speech_g711.h"
#include "speech_g7221.h"
#include "speech_g7231.h"

namespace pelta::codec {

namespace {
// The bytes the G.711 encoders emit for a zero sample, so a silence frame decodes back to near
// zero.
constexpr uint8_t kUlawSilence = 0xFF;
constexpr uint8_t kAlawSilence = 0xD5;
constexpr uint8_t kG7221EmptyRecord = 0; // decodes as the built-in silence frame
// A G.723.1 silence frame is this many zero bytes; a first byte of 0 has low bits 0, which marks a
// 24-byte 6.3 kbit/s frame.
constexpr uint32_t kG7231FrameBytes = 24;
// G.723.1 runs with the input's DC removed and without silence compression;
// its decoder with the post-filter.
constexpr bool kG7231HighPass = true;
constexpr bool kG7231SilenceCompression = false;
constexpr bool kG7231PostFilter = true;

// Gives an empty pointer when the libspeech coder cannot be created, rather than a wrapper around
// nothing.
std::shared_ptr<ISpeech> NewG7231(bool encoder) {
  if (encoder) {
    auto primitive = libspeech::IG7231Encoder::New(kG7231HighPass, kG7231SilenceCompression);
    return primitive ? std::make_shared<impl::SpeechG7231>(std::move(primitive)) : nullptr;
  }
  auto primitive = libspeech::IG7231Decoder::New(kG7231PostFilter);
  return primitive ? std::make_shared<impl::SpeechG7231>(std::move(primitive)) : nullptr;
}

// The type is passed on so the wrapper can pick the 16 kHz or 32 kHz mode.
std::shared_ptr<ISpeech> NewG7221(E_Type type, bool encoder) {
  if (encoder) {
    auto primitive = libspeech::IG7221Encoder::New();
    return primitive ? std::make_shared<impl::SpeechG7221>(type, std::move(primitive)) : nullptr;
  }
  auto primitive = libspeech::IG7221Decoder::New();
  return primitive ? std::make_shared<impl::SpeechG7221>(type, std::move(primitive)) : nullptr;
}
} // namespace

ISpeech::~ISpeech() = default;

// G.711 objects are built directly and cannot fail here; G.723.1 and G.722.1 objects can come back
// empty.
std::shared_ptr<ISpeech> ISpeech::New(E_Type type, bool encoder) {
  switch (type) {
  case e_g711u:
  case e_g711a:
    return std::make_shared<impl::SpeechG711>(type, encoder);
  case e_u8k:
    return NewG7231(encoder);
  case e_u16k:
  case e_u32k:
    return NewG7221(type, encoder);
  }
  return nullptr;
}

// Lists exactly the types New has a case for.
bool ISpeech::Exists(E_Type type) {
  switch (type) {
  case e_g711u:
  case e_g711a:
  case e_u8k:
  case e_u16k:
  case e_u32k:
    return true;
  }
  return false;
}

SpeechInfo ISpeech::QueryInfo(E_Type type) { return impl::LookupSpeechInfo(type); }

// Unknown types get an empty string, never a null pointer.
const char* ISpeech::QueryName(E_Type type) {
  switch (type) {
  case e_g711u:
    return "g711u";
  case e_g711a:
    return "g711a";
  case e_u8k:
    return "u8k";
  case e_u16k:
    return "u16k";
  case e_u32k:
    return "u32k";
  }
  return "";
}

// G.711 and G.722.1 silence is one byte (a G.722.1 record of length 0); G.723.1 is 24 zero bytes,
// since fill stays 0. A window shorter than that fails untouched; a null data pointer only shrinks
// the window.
bool ISpeech::MakeSilenceFrame(E_Type type, Buffer& out) {
  uint32_t size = 1;
  uint8_t fill = 0;
  switch (type) {
  case e_g711u:
    fill = kUlawSilence;
    break;
  case e_g711a:
    fill = kAlawSilence;
    break;
  case e_u16k:
  case e_u32k:
    fill = kG7221EmptyRecord;
    break;
  case e_u8k:
    size = kG7231FrameBytes;
    break;
  default:
    return false;
  }
  if (out.len < size)
    return false;
  if (out.data)
    std::memset(out.data, fill, size);
  out.Decrease(size);
  return true;
}

} // namespace pelta::codec
