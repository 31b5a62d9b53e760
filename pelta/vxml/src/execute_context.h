// One document run: its script context (with the "session" scope for its
// whole life), the current document, what the host or a subdialog hands in
// and out, the counters, levels and reprompt flag of event handling, and the
// services executors call to speak, play, record and resolve prompt names.
// Used on the thread that drives the interpreter.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "count_keepers.h"
#include "leveled_catch_elements.h"
#include "leveled_property.h"
#include "pelta/array.h"
#include "pelta/codec/speech_info.h"
#include "pelta/js/error_handler.h"

namespace pelta::js {
class IContext;
}
namespace rt {
class XmlElement;
}

namespace pelta::vxml::impl {

class SessionContext;
class VXML;

class ExecuteContext : public js::IErrorHandler {
public:
  // Pushes the "session" scope; the destructor pops it.
  ExecuteContext(std::shared_ptr<SessionContext> session, std::shared_ptr<js::IContext> script);
  ~ExecuteContext() override;

  void OnScriptError(unsigned kind, const char* message, unsigned line, const char* lineText,
                     const char* tokenText) override;

  // Speaks through the session's text-to-speech, else the global one, else
  // the built-in digit speaker.
  void Speak(std::string_view text);
  void PlayFile(std::string_view name);
  void PlaySilence(uint32_t ms);
  // A new recording made the media queue's recordable; empty on failure.
  std::string MakeRecordFile();
  // The folder relative prompt names are taken from, ending in "/".
  std::string GetDocumentDir() const;
  std::string ResolvePromptPath(std::string_view name);

  const std::shared_ptr<SessionContext>& GetSession() const { return m_session; }
  const std::shared_ptr<js::IContext>& GetScript() const { return m_script; }
  const std::string& GetLastError() const { return m_lastError; }

  const std::shared_ptr<VXML>& GetDocument() const { return m_document; }
  void SetDocument(std::shared_ptr<VXML> document) { m_document = std::move(document); }
  const std::string& GetStartDialog() const { return m_startDialog; }
  void SetStartDialog(std::string dialog) { m_startDialog = std::move(dialog); }
  const std::string& GetInjectedEventName() const { return m_injectedEventName; }
  const std::string& GetInjectedEventMessage() const { return m_injectedEventMessage; }
  void SetInjectedEvent(std::string name, std::string message) {
    m_injectedEventName = std::move(name);
    m_injectedEventMessage = std::move(message);
  }
  const std::shared_ptr<IArray>& GetDialogParams() const { return m_dialogParams; }
  void SetDialogParams(std::shared_ptr<IArray> params) { m_dialogParams = std::move(params); }
  const std::shared_ptr<IBase>& GetResult() const { return m_result; }
  void SetResult(std::shared_ptr<IBase> result) { m_result = std::move(result); }
  const std::string& GetReturnedEventName() const { return m_returnedEventName; }
  const std::string& GetReturnedEventMessage() const { return m_returnedEventMessage; }
  void SetReturnedEvent(std::string name, std::string message) {
    m_returnedEventName = std::move(name);
    m_returnedEventMessage = std::move(message);
  }
  void SetSayAs(std::string interpretation, std::string format) {
    m_sayAsInterpretation = std::move(interpretation);
    m_sayAsFormat = std::move(format);
  }
  bool GetReprompt() const { return m_reprompt; }
  void SetReprompt(bool reprompt) { m_reprompt = reprompt; }

  // The current form's items in document order, enlisted as it starts.
  std::vector<rt::XmlElement*>& GetFormItems() { return m_formItems; }
  // The current menu's choices in document order, enlisted as it starts.
  std::vector<rt::XmlElement*>& GetMenuChoices() { return m_menuChoices; }
  PromptCountKeeper& GetPromptCounters() { return m_promptCounters; }
  EventCountKeeper& GetEventCounters() { return m_eventCounters; }
  LeveledProperty& GetProperties() { return m_properties; }
  LeveledCatchElements& GetCatchLevels() { return m_catchLevels; }

private:
  bool BargeinOn() const;

  std::shared_ptr<SessionContext> m_session;
  std::shared_ptr<js::IContext> m_script;
  std::string m_lastError;
  std::shared_ptr<VXML> m_document;
  std::string m_startDialog;
  std::string m_injectedEventName;
  std::string m_injectedEventMessage;
  std::shared_ptr<IArray> m_dialogParams;
  std::shared_ptr<IBase> m_result;
  std::string m_returnedEventName;
  std::string m_returnedEventMessage;
  std::vector<rt::XmlElement*> m_formItems;
  std::vector<rt::XmlElement*> m_menuChoices;
  PromptCountKeeper m_promptCounters;
  EventCountKeeper m_eventCounters;
  std::string m_sayAsInterpretation;
  std::string m_sayAsFormat;
  bool m_reprompt = false;
  LeveledProperty m_properties;
  LeveledCatchElements m_catchLevels;
};

// Encodes a WAVE file into a container file of `codec`; the file appears
// under its name only when whole.
bool ConvertWavToCodecFile(const std::string& wavePath, const std::string& codecPath, codec::E_Type codec);

} // namespace pelta::vxml::impl
