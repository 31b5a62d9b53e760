// The interpreter's process-wide values: the text-to-speech for sessions
// without their own, the built-in digit speaker, the record folder for
// interpreters without their own, and the record file counter. Any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace pelta::vxml {
class ITTS;
}

namespace pelta::vxml::impl {

inline constexpr uint32_t kRecordFileCounterStart = 100000;

std::shared_ptr<ITTS> GetGlobalTTS();
void SetGlobalTTS(std::shared_ptr<ITTS> tts);
// The one `SimpleTTS` made when the library loads.
const std::shared_ptr<ITTS>& DefaultTTS();

std::string GetGlobalRecordPath();
void SetGlobalRecordPath(std::string folder);

// The counter's next value; the first is kRecordFileCounterStart + 1.
uint32_t NextRecordFileNumber();

} // namespace pelta::vxml::impl
