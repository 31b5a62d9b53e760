// IInterpreter: the VoiceXML dialogue interpreter. It has no thread and no
// clock: the host drives it with its call's audio. Every `Render` advances the
// dialogue's clock by one packet and runs one step, every `OnDTMF` hands over
// one digit for exactly one step, and `Record` takes captured audio. Every
// operation but IsOpen and IsRunning holds the interpreter's re-entrant lock,
// so the calls may come from different host threads; host callbacks run with
// that lock held and may call the same interpreter again.
#pragma once

#include <memory>
#include <string>

#include "pelta/array.h"
#include "pelta/base.h"
#include "pelta/buffer.h"
#include "pelta/codec/speech_info.h"

namespace pelta::js {
class IRuntime;
}

namespace pelta::vxml {

class IInterpreterHandler;
class ITTS;

class PELTA_API IInterpreter : public IBase {
public:
  // A new, closed interpreter.
  static std::shared_ptr<IInterpreter> New();
  // The text-to-speech of sessions without their own; any thread.
  static void SetGlobalTTS(std::shared_ptr<ITTS> tts);
  // The record folder of interpreters without their own; any thread.
  static void SetGlobalRecordPath(const std::string& folder);

  ~IInterpreter() override;
  // These three survive Close and go to every later session.
  virtual void SetTTS(std::shared_ptr<ITTS> tts) = 0;
  virtual void SetRecordPath(const std::string& folder) = 0;
  virtual void SetHandler(std::weak_ptr<IInterpreterHandler> handler) = 0;
  // Closes, then opens a session: `codec` 0 is 16-bit mono PCM at
  // `sampleRate`; otherwise a codec ISpeech::QueryInfo knows. `initScript`
  // runs in every new document run; `maxBranches` 0 sets no script limit
  // (the host chooses its guard); `maxStackDepth` bounds nested event
  // handling. False, and closed, when refused.
  virtual bool Open(codec::E_Type codec, unsigned sampleRate, std::shared_ptr<js::IRuntime> runtime,
                    const std::string& initScript, unsigned stackChunkSize, unsigned maxBranches,
                    unsigned maxStackDepth) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  virtual bool IsRunning() const = 0;
  // 0 when closed.
  virtual codec::E_Type GetCodecType() const = 0;
  virtual unsigned GetSampleRate() const = 0;
  // Loads the document of `target` ("file", "file#dialog") or, with "#dialog",
  // switches the started document's dialog; `params` become the first
  // dialog's variables (an IArray of IPair (IString name, value)).
  virtual bool Start(const std::string& target, std::shared_ptr<IArray> params) = 0;
  // The document handles the event on its next step; queued audio goes.
  virtual bool ThrowEvent(const std::string& event, const std::string& message) = 0;
  // What "exit" left; empty when closed or nothing was left.
  virtual std::shared_ptr<IBase> GetResult() = 0;
  // One keypad digit for exactly one step; 0 does nothing.
  virtual void OnDTMF(char digit) = 0;
  // Advances the clock by one packet (a PCM session: by the buffer's
  // length), steps, and fills and advances the buffer. False when closed.
  virtual bool Render(Buffer& buffer) = 0;
  // Captured audio for the current recording. False when closed.
  virtual bool Record(Buffer& buffer) = 0;
  // The dotted path of the running document's script scopes ("session"
  // between runs); empty when closed. For diagnostics and tests.
  virtual std::string GetScopePath() = 0;
};

} // namespace pelta::vxml
