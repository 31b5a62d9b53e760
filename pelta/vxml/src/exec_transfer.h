// Control transfers of a running document, thrown by the executors and
// caught by the one that owns the matching construct.
#pragma once

#include <string>

namespace rt {
class XmlElement;
}

namespace pelta::vxml::impl {

// Every VoiceXML event, the interpreter's own errors included.
struct Event {
  std::string name;
  std::string message;
  const rt::XmlElement* element = nullptr; // the one that raised it
};

// To another dialog or document; an empty file stays in this document.
struct GotoNext {
  std::string file;
  std::string dialog;
  const rt::XmlElement* element = nullptr;
};

struct GotoNextItem {
  std::string item;
  const rt::XmlElement* element = nullptr;
};

struct Disconnect {};
// The result is stored in the execution context before these are thrown.
struct Exit {};
struct Return {};

} // namespace pelta::vxml::impl
