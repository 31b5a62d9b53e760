// The built-in text-to-speech: speaks the digits and the dot of a text with
// one prerecorded file each from the "tts" folder beside the executable.
#pragma once

#include "pelta/vxml/tts.h"

namespace pelta::vxml::impl {

class SimpleTTS : public ITTS {
public:
  std::shared_ptr<IString> Synthesize(const std::string& text, const std::string& interpretation,
                                      const std::string& format, codec::E_Type codec,
                                      unsigned sampleRate) override;
};

} // namespace pelta::vxml::impl
