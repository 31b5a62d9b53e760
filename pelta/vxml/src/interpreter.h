// The interpreter the host drives: one session at a time, stepped by the
// host's audio and digit calls under one re-entrant lock. Host callbacks run
// inside steps with the lock held and may Close or Start this interpreter;
// a step keeps what it runs alive until it unwinds.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "pelta/format.h"
#include "pelta/vxml/interpreter.h"

namespace pelta::vxml::impl {

class ExecApplication;
class ExecuteContext;
class PlayableSilence;
class SessionContext;

class Interpreter : public IInterpreter, public std::enable_shared_from_this<Interpreter> {
public:
  Interpreter();
  ~Interpreter() override;

  void SetTTS(std::shared_ptr<ITTS> tts) override;
  void SetRecordPath(const std::string& folder) override;
  void SetHandler(std::weak_ptr<IInterpreterHandler> handler) override;
  bool Open(codec::E_Type codec, unsigned sampleRate, std::shared_ptr<js::IRuntime> runtime,
            const std::string& initScript, unsigned stackChunkSize, unsigned maxBranches,
            unsigned maxStackDepth) override;
  void Close() override;
  bool IsOpen() const override { return m_open; }
  bool IsRunning() const override { return m_runningNow; }
  codec::E_Type GetCodecType() const override;
  unsigned GetSampleRate() const override;
  bool Start(const std::string& target, std::shared_ptr<IArray> params) override;
  bool ThrowEvent(const std::string& event, const std::string& message) override;
  std::shared_ptr<IBase> GetResult() override;
  void OnDTMF(char digit) override;
  bool Render(Buffer& buffer) override;
  bool Record(Buffer& buffer) override;
  std::string GetScopePath() override;

private:
  void Step();
  void SetRunning(bool running);
  // Makes the application of a Start that came inside a step, once that
  // step's application is gone.
  void MakePendingApplication();
  // An application exists or waits to be made.
  bool HasApplication() const;
  // Milliseconds a PCM buffer of `bytes` plays, carrying the remainder.
  uint32_t PcmDuration(uint32_t bytes);
  // Holds the interpreter while a call that reaches the host runs: the host
  // may drop its last reference from a callback.
  std::shared_ptr<Interpreter> Hold();

  mutable std::recursive_mutex m_lock;
  std::shared_ptr<SessionContext> m_session;
  std::shared_ptr<ExecuteContext> m_context;
  std::shared_ptr<ExecApplication> m_application;
  std::shared_ptr<PlayableSilence> m_idleSilence;
  bool m_running = false;
  unsigned m_stepDepth = 0;
  bool m_applicationPending = false;
  uint32_t m_packetTime = 0;
  Format m_pcmFormat;
  // Sample-milliseconds not yet counted (below one millisecond's worth).
  uint64_t m_pcmRemainder = 0;
  std::shared_ptr<ITTS> m_tts;
  std::string m_recordPath;
  std::weak_ptr<IInterpreterHandler> m_handler;
  // Read without the lock.
  std::atomic<bool> m_open{false};
  std::atomic<bool> m_runningNow{false};
};

} // namespace pelta::vxml::impl
