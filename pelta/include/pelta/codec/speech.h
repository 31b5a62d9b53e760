// ISpeech: the codec registry (which codecs exist, their descriptions, names
// and coded silence) and the codec object that encodes or decodes one stream.
// The statics read constant tables and are safe from any thread; a codec
// object keeps per-stream state and is used by one thread at a time.
#pragma once

#include <memory>

#include "pelta/base.h"
#include "pelta/buffer.h"
#include "pelta/codec/speech_info.h"

namespace pelta::codec {

class PELTA_API ISpeech : public IBase {
public:
  ~ISpeech() override;

  virtual E_Type GetType() const = 0;
  // Codes as many whole frames as both windows allow and advances both by
  // what was used; a partial frame stays in `in` for the next call. A null
  // `in` is silence to an encoder and a lost frame to a decoder; a null
  // `out` drops what is coded. Always true.
  virtual bool Process(Buffer& in, Buffer& out) = 0;

  // An encoder (`encoder` set) or decoder of the codec; empty when the type
  // is unknown or its codec is not built in.
  static std::shared_ptr<ISpeech> New(E_Type type, bool encoder);
  static bool Exists(E_Type type);
  // The fixed description; the all-zero one for an unknown type.
  static SpeechInfo QueryInfo(E_Type type);
  // "g711u", "g711a", "u8k", "u16k", "u32k"; "" for an unknown type.
  static const char* QueryName(E_Type type);
  // Appends one coded frame of silence and advances the window; false, and
  // nothing written, when the frame does not fit or the type is unknown.
  static bool MakeSilenceFrame(E_Type type, Buffer& out);
};

} // namespace pelta::codec
