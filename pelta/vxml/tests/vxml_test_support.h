// Test stand-ins for the host: a text-to-speech object that records what it
// was asked to say (and the script's _event and _message at that moment),
// a host callback that records errors, and a session over a fresh runtime.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "execute_context.h"
#include "pelta/js/context.h"
#include "pelta/js/runtime.h"
#include "pelta/vxml/interpreter_handler.h"
#include "pelta/vxml/tts.h"
#include "session_context.h"

namespace vxmltest {

struct Spoken {
  std::string text;
  std::string event;   // _event then, "" when not defined
  std::string message; // _message then
};

class TestTTS : public pelta::vxml::ITTS {
public:
  std::shared_ptr<pelta::IString> Synthesize(const std::string& text, const std::string&, const std::string&,
                                             pelta::codec::E_Type, unsigned) override {
    Spoken s{text, Read("_event"), Read("_message")};
    spoken.push_back(s);
    if (nullReply)
      return nullptr;
    return pelta::IString::New(reply);
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const Spoken& s : spoken)
      texts.push_back(s.text);
    return texts;
  }

  std::shared_ptr<pelta::js::IContext> script; // read while speaking when set
  std::vector<Spoken> spoken;
  std::string reply; // the file names returned
  bool nullReply = false;

private:
  std::string Read(const char* name) {
    if (!script)
      return {};
    auto value = script->Evaluate((std::string("typeof ") + name + " == 'undefined' ? '' : " + name).c_str());
    return value ? value->c_str() : "<none>";
  }
};

struct HostError {
  std::string event, message, element;
  bool operator==(const HostError&) const = default;
};

class TestHandler : public pelta::vxml::IInterpreterHandler {
public:
  std::shared_ptr<pelta::IBase> CreateObject(const std::string&, const std::shared_ptr<pelta::IArray>&) override {
    return nullptr;
  }
  void OnDisconnect() override {}
  void OnDocumentLoaded(const std::string&, const std::string&) override {}
  void OnError(const std::string& event, const std::string& message, const std::string& element) override {
    errors.push_back({event, message, element});
  }
  void OnLog(const std::string&, const std::string&) override {}

  std::vector<HostError> errors;
};

inline std::shared_ptr<pelta::vxml::impl::SessionContext> MakeSession(pelta::codec::E_Type codec, unsigned rate,
                                                                      unsigned maxStackDepth = 16,
                                                                      std::string initScript = {}) {
  pelta::vxml::impl::SessionSettings settings;
  settings.codec = codec;
  settings.sampleRate = rate;
  settings.runtime = pelta::js::IRuntime::New(0);
  settings.initScript = std::move(initScript);
  settings.maxBranches = 100000;
  settings.maxStackDepth = maxStackDepth;
  return std::make_shared<pelta::vxml::impl::SessionContext>(std::move(settings));
}

} // namespace vxmltest
