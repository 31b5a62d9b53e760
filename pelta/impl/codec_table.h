// The fixed codec table, built when the library loads and read-only after;
// any thread may read it.
#pragma once

#include <array>

#include "pelta/codec/speech_info.h"

namespace pelta::codec::impl {

// The entry for `type`, or the all-zero entry for an unknown codec.
const SpeechInfo& LookupSpeechInfo(E_Type type);
// All six entries, the unknown one first.
const std::array<SpeechInfo, 6>& CodecTable();

} // namespace pelta::codec::impl
