// ITTS: turns a text into the audio files that speak it. The interpreter
// calls it on the thread that drives the dialogue.
#pragma once

#include <memory>
#include <string>

#include "pelta/base.h"
#include "pelta/codec/speech_info.h"
#include "pelta/string.h"

namespace pelta::vxml {

class PELTA_API ITTS : public IBase {
public:
  ~ITTS() override;
  // Audio file names, each followed by "\n"; a name without a file type is
  // resolved like a prompt name. Empty text when nothing is to be said.
  virtual std::shared_ptr<IString> Synthesize(const std::string& text, const std::string& interpretation,
                                              const std::string& format, codec::E_Type codec,
                                              unsigned sampleRate) = 0;
};

} // namespace pelta::vxml
