// One open interpreter session: what the host fixed when it opened it
// (codec, rate, script runtime and limits, text-to-speech, record folder,
// callback), what its audio clock and keypad feed in, and the media queue it
// drains. Used on the thread that drives the interpreter.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "media_queue.h"
#include "pelta/codec/speech_info.h"

namespace pelta::js {
class IRuntime;
}
namespace pelta::vxml {
class ITTS;
class IInterpreterHandler;
} // namespace pelta::vxml

namespace pelta::vxml::impl {

class ExecuteContext;

struct SessionSettings {
  codec::E_Type codec = codec::E_Type(0); // 0: 16-bit mono PCM
  unsigned sampleRate = 0;
  std::shared_ptr<js::IRuntime> runtime;
  std::string initScript;
  unsigned stackChunkSize = 0;
  unsigned maxBranches = 0;
  unsigned maxStackDepth = 0;
};

class SessionContext : public std::enable_shared_from_this<SessionContext> {
public:
  // Event handling recurses on the host's thread; deeper nesting than this
  // would risk the stack whatever the host asks for.
  static constexpr unsigned kMaxStackDepthCeiling = 64;

  explicit SessionContext(SessionSettings settings);
  ~SessionContext();
  SessionContext(const SessionContext&) = delete;
  SessionContext& operator=(const SessionContext&) = delete;

  // A new document run with its own script context; empty when the context
  // cannot be made or the init script fails (the host hears of both).
  std::shared_ptr<ExecuteContext> CreateExecuteContext();

  codec::E_Type GetCodec() const { return m_settings.codec; }
  unsigned GetSampleRate() const { return m_settings.sampleRate; }
  // The host's limit, capped at kMaxStackDepthCeiling.
  unsigned GetMaxStackDepth() const;

  unsigned GetSubdialogDepth() const { return m_subdialogDepth; }
  void SetSubdialogDepth(unsigned depth) { m_subdialogDepth = depth; }

  const std::shared_ptr<ITTS>& GetTTS() const { return m_tts; }
  void SetTTS(std::shared_ptr<ITTS> tts) { m_tts = std::move(tts); }
  const std::string& GetRecordPath() const { return m_recordPath; }
  void SetRecordPath(std::string folder) { m_recordPath = std::move(folder); }
  // Empty once the host object is gone.
  std::shared_ptr<IInterpreterHandler> GetHandler() const { return m_handler.lock(); }
  void SetHandler(std::weak_ptr<IInterpreterHandler> handler) { m_handler = std::move(handler); }

  char GetDTMF() const { return m_dtmf; }
  void SetDTMF(char digit) { m_dtmf = digit; }
  uint32_t GetClock() const { return m_clock; }
  void AdvanceClock(uint32_t ms) { m_clock += ms; }

  MediaQueue& GetMediaQueue() { return m_mediaQueue; }

private:
  SessionSettings m_settings;
  unsigned m_subdialogDepth = 0;
  std::shared_ptr<ITTS> m_tts;
  std::string m_recordPath;
  std::weak_ptr<IInterpreterHandler> m_handler;
  char m_dtmf = 0;
  uint32_t m_clock = 0;
  MediaQueue m_mediaQueue;
};

} // namespace pelta::vxml::impl
