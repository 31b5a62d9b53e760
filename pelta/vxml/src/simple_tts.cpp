// The digit speaker and the interpreter's process-wide values.
#include "simple_tts.h"

#include <atomic>
#include <mutex>

#include "pelta/vxml/interpreter_handler.h"
#include "runtime/files.h"
#include "vxml_globals.h"

namespace pelta::vxml {

ITTS::~ITTS() = default;
IInterpreterHandler::~IInterpreterHandler() = default;

namespace impl {

namespace {

// Maps '0' to '9' to their files by offset from '0' and '.' to the dot file; any other character
// gives null and is not spoken.
const char* SpokenFile(char c) {
  static const char* const kDigits[] = {"./tts/0", "./tts/1", "./tts/2", "./tts/3", "./tts/4",
                                        "./tts/5", "./tts/6", "./tts/7", "./tts/8", "./tts/9"};
  if (c >= '0' && c <= '9')
    return kDigits[c - '0'];
  return c == '.' ? "./tts/dot" : nullptr;
}

// An empty folder stays empty, leaving the "./tts/..." paths relative to the working folder.
std::string WithSeparator(std::string folder) {
  if (!folder.empty() && folder.back() != '/')
    folder += '/';
  return folder;
}

// Written and read through std::atomic_load and std::atomic_store only, so a host thread can
// replace it while a session reads it.
std::shared_ptr<ITTS> g_globalTTS;
// Guards g_globalRecordPath; both accessors take it and copy the string, never handing out a
// reference.
std::mutex g_recordPathMutex;
std::string g_globalRecordPath;
// Atomic, so numbers from concurrent sessions do not repeat; the first number handed out is
// kRecordFileCounterStart + 1.
std::atomic<uint32_t> g_recordFileCounter{kRecordFileCounterStart};

// Made as the library loads, like the element table.
const bool g_defaultTTSMade = (DefaultTTS(), true);

} // namespace

// Only the text is used. For example, "1.5" yields three lines: the folder plus "./tts/1",
// "./tts/dot" and "./tts/5".
std::shared_ptr<IString> SimpleTTS::Synthesize(const std::string& text, const std::string&, const std::string&,
                                               codec::E_Type, unsigned) {
  const std::string folder = WithSeparator(rt::ExecutableFolder());
  std::string lines;
  for (char c : text)
    if (const char* file = SpokenFile(c))
      lines += folder + file + "\n";
  return IString::New(lines);
}

// The host may set it from any thread while a session reads it.
std::shared_ptr<ITTS> GetGlobalTTS() { return std::atomic_load(&g_globalTTS); }
void SetGlobalTTS(std::shared_ptr<ITTS> tts) { std::atomic_store(&g_globalTTS, std::move(tts)); }

const std::shared_ptr<ITTS>& DefaultTTS() {
  // A function-local static, so it is built once even when first reached from several threads.
  static const std::shared_ptr<ITTS> tts = std::make_shared<SimpleTTS>();
  return tts;
}

std::string GetGlobalRecordPath() {
  std::lock_guard lock(g_recordPathMutex);
  return g_globalRecordPath;
}

void SetGlobalRecordPath(std::string folder) {
  std::lock_guard lock(g_recordPathMutex);
  g_globalRecordPath = std::move(folder);
}

// Pre-increment: the value returned is the counter after this call.
uint32_t NextRecordFileNumber() { return ++g_recordFileCounter; }

} // namespace impl
} // namespace pelta::vxml
