// A host for running VoiceXML documents end to end through libpelta.so's
// exports only. The driver renders packets, which are the only clock: it
// gives digits and recordings at chosen packets and keeps every byte it was
// given to play. The handler records each callback with that clock. The
// text-to-speech object maps each prompt text to a fixture file made at test
// time whose audio names it, so a test reads back what was heard and when.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pelta/vxml/interpreter.h"
#include "pelta/vxml/interpreter_handler.h"
#include "pelta/vxml/tts.h"

namespace vxmlhost {

// One callback as the handler saw it.
struct Call {
  std::string what; // "OnError", "OnLog", "OnDisconnect", "OnDocumentLoaded", "CreateObject"
  std::vector<std::string> args;
  uint32_t clockMs = 0;
};

// One prompt text heard: from its first sample to its last, in milliseconds
// of the rendered audio.
struct Heard {
  std::string text;
  uint32_t startMs = 0;
  uint32_t endMs = 0;
  bool operator==(const Heard&) const = default;
};

class Driver;

class RecordingHandler : public pelta::vxml::IInterpreterHandler {
public:
  explicit RecordingHandler(const Driver& driver) : m_driver(driver) {}

  std::shared_ptr<pelta::IBase> CreateObject(const std::string& classId,
                                             const std::shared_ptr<pelta::IArray>& params) override;
  void OnDisconnect() override;
  void OnDocumentLoaded(const std::string& previousPath, const std::string& newPath) override;
  void OnError(const std::string& event, const std::string& message, const std::string& element) override;
  void OnLog(const std::string& label, const std::string& message) override;

  // The calls named `what`, in order.
  std::vector<Call> Calls(const std::string& what) const;

  std::vector<Call> calls;
  // Runs inside every callback, after it was recorded.
  std::function<void(const Call&)> onCall;
  // CreateObject's answer.
  std::function<std::shared_ptr<pelta::IBase>(const std::string&, const std::shared_ptr<pelta::IArray>&)> objects;

private:
  void Note(std::string what, std::vector<std::string> args);

  const Driver& m_driver;
};

// Prompt texts to 16-bit mono WAVE fixtures at one rate, made on first use in
// a folder of their own (removed with the object). A fixture's first sample
// is -marker and the rest +marker, so back-to-back plays stay apart.
class FixtureTTS : public pelta::vxml::ITTS {
public:
  static constexpr uint32_t kDefaultMs = 100;

  explicit FixtureTTS(unsigned sampleRate);
  ~FixtureTTS() override;

  std::shared_ptr<pelta::IString> Synthesize(const std::string& text, const std::string& interpretation,
                                             const std::string& format, pelta::codec::E_Type codec,
                                             unsigned sampleRate) override;

  // How long the text's fixture plays; set before it is first spoken.
  void SetDuration(const std::string& text, uint32_t ms) { m_durations[text] = ms; }
  // The fixture's path, made when missing.
  std::string PathFor(const std::string& text);
  const std::string& Folder() const { return m_folder; }
  // The text whose marker this is; empty when none.
  std::string TextOf(int16_t marker) const;

  // Every text asked for, in order, with its interpretation.
  std::vector<std::pair<std::string, std::string>> asked;

private:
  unsigned m_rate;
  std::string m_folder;
  std::map<std::string, uint32_t> m_durations;
  std::map<std::string, int16_t> m_markers;
};

class Driver {
public:
  // A PCM session's packet of `packetMs`, or a codec's packet (`packetBytes`).
  Driver(std::shared_ptr<pelta::vxml::IInterpreter> interpreter, uint32_t packetBytes, uint32_t packetMs);

  // `digits` go, one OnDTMF each, before packet `packet` renders.
  void DigitsAt(size_t packet, const std::string& digits) { m_digits[packet] += digits; }
  // Packets [from, to) are recorded too, each a buffer of `value` samples.
  void RecordAt(size_t from, size_t to, int16_t value);

  // Off: rendered audio is dropped (long runs that measure memory).
  void SetKeepAudio(bool keep) { m_keepAudio = keep; }

  // Renders `packets` packets; stops early when Render fails.
  size_t Run(size_t packets);
  // Renders until the dialogue stops running (and its audio has played
  // out), or `maxPackets`; the packets rendered.
  size_t RunUntilIdle(size_t maxPackets);

  uint32_t ClockMs() const { return uint32_t(m_packets * m_packetMs); }
  size_t Packets() const { return m_packets; }
  const std::vector<uint8_t>& Audio() const { return m_audio; }
  // The fixtures heard in the PCM audio kept so far.
  std::vector<Heard> HeardFrom(const FixtureTTS& tts, unsigned sampleRate) const;

private:
  void RenderOne();

  std::shared_ptr<pelta::vxml::IInterpreter> m_interpreter;
  uint32_t m_packetBytes;
  uint32_t m_packetMs;
  size_t m_packets = 0;
  std::map<size_t, std::string> m_digits;
  struct Recording {
    size_t from, to;
    int16_t value;
  };
  std::vector<Recording> m_recordings;
  std::vector<uint8_t> m_audio;
  bool m_failed = false;
  bool m_keepAudio = true;
};

// The texts of what was heard, in order.
std::vector<std::string> Texts(const std::vector<Heard>& heard);

// A uniquely named empty folder under the temporary folder.
std::string MakeTempFolder(const std::string& prefix);
void RemoveTree(const std::string& folder);

} // namespace vxmlhost
